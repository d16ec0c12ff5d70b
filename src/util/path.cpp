#include "util/path.h"

#include <windows.h>

#include <vector>

namespace ferncrest {
namespace {

// GetFullPathNameW with a buffer that grows to the size it asks for; the
// offset of the file part is npos when the path names a folder (ends in a
// separator).
bool FullPathName(const std::wstring& path, std::wstring& full, size_t& filePart) {
  if (path.empty()) return false;
  const std::wstring input(path.c_str());  // up to the first NUL
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    wchar_t* file = nullptr;
    const DWORD length = GetFullPathNameW(input.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &file);
    if (length == 0) return false;
    if (length < buffer.size()) {
      full.assign(buffer.data(), length);
      filePart = file ? static_cast<size_t>(file - buffer.data()) : std::wstring::npos;
      return true;
    }
    buffer.resize(static_cast<size_t>(length) + 1);
  }
  return false;
}

}  // namespace

std::wstring DirectoryPart(const std::wstring& path) {
  std::wstring full;
  size_t filePart = 0;
  if (!FullPathName(path, full, filePart)) return std::wstring();
  return filePart == std::wstring::npos ? full : full.substr(0, filePart);
}

std::wstring FileNamePart(const std::wstring& path) {
  std::wstring full;
  size_t filePart = 0;
  if (!FullPathName(path, full, filePart) || filePart == std::wstring::npos) return std::wstring();
  return full.substr(filePart);
}

std::wstring OwnModulePath() {
  wchar_t path[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, 1023);
  return length > 0 && length < 1023 ? std::wstring(path, length) : std::wstring();
}

}  // namespace ferncrest
