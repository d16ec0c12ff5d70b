// The library's own folder in the roaming application data:
// %APPDATA%\VelmorPkg\KvtData\ (outbox, machine-id fallback, crash dumps).
// The user's own programs can change it while an elevated process writes
// there, so every write holds the folder first (util/guarded_folder.h):
// VelmorPkg, KvtData and any sub-folder must be plain folders, no reparse
// points.
#pragma once

#include <string>

#include "util/guarded_folder.h"

namespace ferncrest::kvt {

// The roaming application-data folder with a trailing backslash, taken as it
// is; empty when it cannot be found.
std::wstring DataRoot();

// The folder with a trailing backslash, created when missing; empty when the
// application-data folder cannot be found, or a folder on the way cannot be
// made or is a reparse point.
std::wstring DataFolder();

// A sub-folder of DataFolder() (for example L"dumps"), the same way.
std::wstring DataSubFolder(const wchar_t* name);

// Holds DataFolder() (with NAME: that sub-folder of it) for writing, making
// what is missing. False when a folder on the way is refused.
bool HoldDataFolder(GuardedFolder& folder, const wchar_t* name = nullptr);

}  // namespace ferncrest::kvt
