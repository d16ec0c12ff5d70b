// Plain registry reads: one string value, and where a program is installed
// according to its uninstall entry. Failures give empty results.
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

// The value NAME of ROOT\SUBKEY as text, read without looking at its type
// (at most 260 characters). VIEW64 reads the 64-bit registry view, which a
// 32-bit process on 64-bit Windows does not see otherwise. Empty when the key
// does not open or the value cannot be read.
std::wstring ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name, bool view64);

// The installation folder named by the uninstall entry ENTRY_NAME: its
// "InstallLocation" (current user, then machine), else the folder of its
// "DisplayIcon" (the same order). Read in the 64-bit view on 64-bit Windows.
//
// The current user's entry wins over the machine's. The folder names a
// browser, which is started with the user's ordinary rights (through the
// desktop's shell where the system has UAC), so a value the user's own
// programs can write chooses nothing the user could not start anyway. A
// program started elevated never takes its path from here: the installed
// product's comes from the machine's entry alone (CAppInfo).
bool FindInstallLocation(const std::wstring& entryName, std::wstring& folder);

}  // namespace ferncrest
