#include "service/app_info.h"

#include <windows.h>
#include <winver.h>

#include <cwchar>
#include <new>
#include <vector>

#include "util/file_system.h"
#include "util/path.h"
#include "util/registry_key.h"

namespace ferncrest {
namespace {

// A string value of any sane length; empty when missing or not a string.
std::wstring ReadStringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return {};
  // Registry strings are short; a huge value is bad data, not a path.
  if (size > 64 * 1024) return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return {};
  buffer.back() = L'\0';
  return buffer.data();
}

}  // namespace

const wchar_t CAppInfo::kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3F7B9E21-6D4C-4A8B-B05E-92C7D14E6A3F}_is1";

IAppInfo* CAppInfo::GetInstance() {
  static IAppInfo* const instance = []() -> IAppInfo* {
    try {
      return new CAppInfo();
    } catch (...) {
      return nullptr;
    }
  }();
  return instance;
}

CAppInfo::CAppInfo(std::wstring uninstallKey) : uninstallKey_(std::move(uninstallKey)) { Refresh(); }

bool CAppInfo::Refresh() {
  try {
    installedExePath_.clear();
    installedVersion_.clear();
    std::wstring path;
    {
      // The 32-bit view, where the product's 32-bit setup program writes.
      // The machine's entry only: the product is started elevated, and any
      // program of the user could write an entry under HKEY_CURRENT_USER.
      RegistryKey key;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKey_.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS)
        path = ReadStringValue(key.get(), L"DisplayIcon");
    }
    // Taken as it stands: a value with quotes or an ",index" suffix names no
    // file and counts as not installed.
    if (!path.empty() && !FileExists(path)) path.clear();
    installedExePath_ = path;
    if (!installedExePath_.empty()) installedVersion_ = GetProductVersion(installedExePath_);
    return true;
  } catch (...) {
    return false;
  }
}

std::wstring CAppInfo::GetProductVersion(const std::wstring& path) {
  const std::wstring file = path.empty() ? OwnModulePath() : path;
  if (file.empty()) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};

  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* found = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &found, &length) || !found ||
      length < sizeof(Translation))
    return {};
  const Translation translation = *static_cast<const Translation*>(found);

  // "\StringFileInfo\<language><code page>\ProductVersion", each number as
  // four lower-case hex digits; built by hand, as a wide printf would bring
  // its own 12 KB of formatting code into the program.
  std::wstring subBlock = L"\\StringFileInfo\\";
  for (const WORD number : {translation.language, translation.codePage})
    for (int shift = 12; shift >= 0; shift -= 4) subBlock += L"0123456789abcdef"[(number >> shift) & 0xF];
  subBlock += L"\\ProductVersion";
  found = nullptr;
  length = 0;
  if (!VerQueryValueW(block.data(), subBlock.c_str(), &found, &length) || !found || length == 0) return {};
  const wchar_t* text = static_cast<const wchar_t*>(found);
  return std::wstring(text, wcsnlen(text, length));
}

}  // namespace ferncrest
