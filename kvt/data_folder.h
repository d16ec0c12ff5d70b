// The library's own folder in the roaming application data:
// %APPDATA%\VelmorPkg\KvtData\ (outbox, machine-id fallback, crash dumps).
#pragma once

#include <string>

namespace ferncrest::kvt {

// The folder with a trailing backslash, created when missing; empty when the
// application-data folder cannot be found or created.
std::wstring DataFolder();

// A sub-folder of DataFolder() (for example L"dumps"), created when missing.
std::wstring DataSubFolder(const wchar_t* name);

}  // namespace ferncrest::kvt
