#include "system/default_browser.h"

#include <windows.h>

#include "system/core/browser_choice.h"
#include "util/registry_read.h"
#include "util/windows_version.h"

namespace ferncrest {

std::wstring DefaultBrowserCommand() {
  if (GetWindowsVersionClass() == kWindowsXp)
    return ReadRegistryString(HKEY_CLASSES_ROOT, L"htmlfile\\shell\\open\\command", L"", false);
  const std::wstring progId = ReadRegistryString(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
      L"ProgId", false);
  if (progId.empty()) return std::wstring();
  return ReadRegistryString(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command", L"", false);
}

bool GetDefaultBrowserPath(std::wstring& path) {
  const std::wstring command = DefaultBrowserCommand();
  return !command.empty() && CommandExecutable(command, path);
}

}  // namespace ferncrest
