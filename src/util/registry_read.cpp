#include "util/registry_read.h"

#include "util/windows_version.h"
#include "util/registry_key.h"

namespace ferncrest {
namespace {

constexpr DWORD kValueBytes = 520;

}  // namespace

std::wstring ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name, bool view64) {
  RegistryKey key;
  // Read access only: Windows 8 and later refuse more on the default-browser keys.
  const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExW(root, subkey.c_str(), 0, access, key.out()) != ERROR_SUCCESS) return {};
  // A value of exactly 520 bytes has no terminator of its own: the spare
  // character supplies it.
  wchar_t buffer[kValueBytes / sizeof(wchar_t) + 1] = {};
  DWORD size = kValueBytes;
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS)
    return {};
  return buffer;
}

bool FindInstallLocation(const std::wstring& entryName, std::wstring& folder) {
  const std::wstring subkey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entryName;
  const bool view64 = Is64BitWindows();
  // The user's entry first (see the header: what it names runs with the user's rights).
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring location = ReadRegistryString(root, subkey, L"InstallLocation", view64);
    if (!location.empty()) {
      folder = location;
      return true;
    }
  }
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring icon = ReadRegistryString(root, subkey, L"DisplayIcon", view64);
    if (!icon.empty()) {
      const std::wstring::size_type slash = icon.rfind(L'\\');
      folder = slash == std::wstring::npos ? icon : icon.substr(0, slash);
      return true;
    }
  }
  return false;
}

}  // namespace ferncrest
