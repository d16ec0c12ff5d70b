#include "data_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace ferncrest::kvt {

std::wstring DataRoot() {
  wchar_t base[MAX_PATH + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base)) ||
      base[0] == 0)
    return std::wstring();
  std::wstring path = base;
  if (path.back() != L'\\') path += L'\\';
  return path;
}

bool HoldDataFolder(GuardedFolder& folder, const wchar_t* name) {
  const std::wstring root = DataRoot();
  if (root.empty()) return false;
  std::wstring path = root + L"VelmorPkg\\KvtData\\";
  if (name) path += name;
  return folder.Open(root.c_str(), path.c_str(), true);
}

std::wstring DataFolder() {
  GuardedFolder folder;
  return HoldDataFolder(folder) ? std::wstring(folder.path()) : std::wstring();
}

std::wstring DataSubFolder(const wchar_t* name) {
  GuardedFolder folder;
  return HoldDataFolder(folder, name) ? std::wstring(folder.path()) : std::wstring();
}

}  // namespace ferncrest::kvt
