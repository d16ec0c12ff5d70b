#include "data_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace ferncrest::kvt {
namespace {

bool EnsureFolder(const std::wstring& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring DataFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base)) ||
      base[0] == 0)
    return std::wstring();
  std::wstring path = base;
  if (path.back() != L'\\') path += L'\\';
  path += L"VelmorPkg";
  if (!EnsureFolder(path)) return std::wstring();
  path += L"\\KvtData";
  if (!EnsureFolder(path)) return std::wstring();
  return path + L"\\";
}

std::wstring DataSubFolder(const wchar_t* name) {
  std::wstring path = DataFolder();
  if (path.empty()) return path;
  path += name;
  if (!EnsureFolder(path)) return std::wstring();
  return path + L"\\";
}

}  // namespace ferncrest::kvt
