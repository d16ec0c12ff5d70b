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
// when a name is taken) whose access list is not inherited: SYSTEM and
// Administrators have full control, the current user may read and execute.
// Returns it with a trailing backslash, or empty when none could be made.
std::wstring CreatePrivateRunFolder(const std::wstring& base, int64_t unixTime);

// The self-relative security descriptor such folders are made with: that
// protected access list, inherited by everything inside. Empty when it cannot
// be built.
std::vector<unsigned char> PrivateFolderDescriptor();

// The roots the run folder may be made at, best first: the mount paths whose
// volume keeps access lists (not FAT32 or exFAT) and that pass the
// writability probe, by free space (more first; equal ones in mount order),
// with a trailing backslash. Mounts without free space are left out.
std::vector<std::wstring> RankRunFolderRoots(const std::vector<std::wstring>& mountPaths,
                                             const std::function<uint64_t(const std::wstring&)>& freeSpace,
                                             const std::function<bool(const std::wstring&)>& keepsAccessLists,
                                             const std::function<bool(const std::wstring&)>& writable);

// CreatePrivateRunFolder at each root in turn until one succeeds; empty when
// none does.
std::wstring CreatePrivateRunFolderAtFirst(const std::vector<std::wstring>& roots, int64_t unixTime);

// The per-run folder, made at the best of RankRunFolderRoots (where the
// volumes cannot be listed: the Windows volume's root, when it keeps access
// lists). The elevated installer loads and starts code only from here. The
// process-context owner calls CreateRunTempFolder once at start and
// RemoveRunTempFolder at exit; what cannot be deleted then (a library the
// process still has loaded) is left to the system's next start, and the next
// run removes such an earlier run folder when it starts.
// RunTempFolder reads the stored path (empty before, after, or when it could
// not be made).
bool CreateRunTempFolder();
std::wstring RunTempFolder();
void RemoveRunTempFolder();

// The folder below which a write into FOLDER checks every folder on the way
// (guarded_folder.h): the roaming application-data folder when FOLDER lies in
// it, else FOLDER's parent. Trailing backslash; empty when FOLDER has no parent.
std::wstring GuardRootFor(const std::wstring& folder);

}  // namespace ferncrest
