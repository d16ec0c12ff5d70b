#include "util/text.h"

#include <windows.h>

namespace ferncrest {

std::wstring AnsiToWide(const std::string& text) {
  const std::string input(text.c_str());  // up to the first NUL
  if (input.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, input.data(), static_cast<int>(input.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, input.data(), static_cast<int>(input.size()), &out[0], length) != length)
    return std::wstring();
  return out;
}

std::string WideToAnsi(const std::wstring& text) {
  const std::wstring input(text.c_str());
  if (input.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_ACP, 0, input.data(), static_cast<int>(input.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, input.data(), static_cast<int>(input.size()), &out[0], length, nullptr,
                          nullptr) != length)
    return std::string();
  return out;
}

}  // namespace ferncrest
