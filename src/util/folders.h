// The folders the installer keeps its files in. Each path ends with a
// backslash, or is empty when it could not be found or made.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferncrest {

// The roaming application-data folder + "VelmorPkg\", created when missing.
// Computed on first use and kept for the rest of the run.
std::wstring CacheFolder();

// The root of the mounted volume with the most free space on which a test
// folder can be made; else CacheFolder; else the root of the Windows volume.
std::wstring LargestFreeVolumeRoot();

// The choice behind LargestFreeVolumeRoot: the first mount path, in order,
// whose free space beats every earlier one and that passes the writability
// probe. Empty when none qualifies.
std::wstring ChooseLargestFreeMount(const std::vector<std::wstring>& mountPaths,
                                    const std::function<uint64_t(const std::wstring&)>& freeSpace,
                                    const std::function<bool(const std::wstring&)>& writable);

// Makes a new folder base + "VelmorPkg_" + unixTime (then "_1", "_2", ...
// when a name is taken) whose access list is not inherited and grants only
// SYSTEM, Administrators and the current user. Returns it with a trailing
// backslash, or empty when none could be made.
std::wstring CreatePrivateRunFolder(const std::wstring& base, int64_t unixTime);

// The self-relative security descriptor such folders are made with: a
// protected access list with full control for the three accounts, inherited by
// everything inside. Empty when it cannot be built.
std::vector<unsigned char> PrivateFolderDescriptor();

// The per-run folder at the root of the roomiest volume. The process-context
// owner calls CreateRunTempFolder once at start and RemoveRunTempFolder at
// exit; RunTempFolder reads the stored path (empty before, after, or when it
// could not be made).
bool CreateRunTempFolder();
std::wstring RunTempFolder();
void RemoveRunTempFolder();

}  // namespace ferncrest
