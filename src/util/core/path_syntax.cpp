#include "util/core/path_syntax.h"

#include "util/core/text_ops.h"

namespace ferncrest {

std::wstring EnsureTrailingSeparator(const std::wstring& path) {
  if (path.empty()) return path;
  const wchar_t last = path.back();
  return last == L'\\' || last == L'/' ? path : path + L'\\';
}

std::wstring ExtensionPart(const std::wstring& name) {
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return std::wstring();
  const size_t separator = name.find_last_of(L"\\/");
  if (separator != std::wstring::npos && separator > dot) return std::wstring();
  return name.substr(dot);
}

bool IsValidInstallPath(const std::wstring& path) {
  if (path.find(L"\\\\") != std::wstring::npos) return false;
  const std::vector<std::wstring> pieces = SplitAny(path, L"\\");
  if (pieces.empty()) return false;
  const std::wstring& drive = pieces.front();
  const wchar_t letter = drive.empty() ? L'\0' : drive[0];
  const bool isLetter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
  if (drive.size() != 2 || drive.find(L':') == std::wstring::npos || !isLetter) return false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty() || pieces[i].find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return false;
  }
  return true;
}

}  // namespace ferncrest
