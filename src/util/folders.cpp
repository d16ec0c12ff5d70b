#include "util/folders.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>

#include "util/core/path_syntax.h"
#include "util/core/text_ops.h"
#include "util/directory_enumerator.h"
#include "util/file_system.h"

namespace ferncrest {
namespace {

std::wstring SpecialFolder(int csidl) {
  wchar_t buffer[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
  return buffer;
}

// The mount paths ("C:\", "D:\mnt\") of every volume, volume by volume.
std::vector<std::wstring> MountPaths() {
  std::vector<std::wstring> mounts;
  wchar_t volume[MAX_PATH + 1] = {};
  const HANDLE find = FindFirstVolumeW(volume, MAX_PATH + 1);
  if (find == INVALID_HANDLE_VALUE) return mounts;
  // Bounded: a machine has a handful of volumes.
  for (int count = 0; count < 1024; ++count) {
    const std::wstring name = volume;
    if (name.size() > 4 && name.compare(0, 4, L"\\\\?\\") == 0 && name.back() == L'\\') {
      std::vector<wchar_t> paths(MAX_PATH + 1);
      for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD needed = 0;
        if (GetVolumePathNamesForVolumeNameW(name.c_str(), paths.data(), static_cast<DWORD>(paths.size()), &needed)) {
          // A list of NUL-terminated texts ended by an empty one.
          for (const wchar_t* p = paths.data(); *p && p < paths.data() + paths.size(); p += wcslen(p) + 1)
            mounts.emplace_back(p);
          break;
        }
        if (GetLastError() != ERROR_MORE_DATA || needed <= paths.size() || needed > 65536) break;
        paths.assign(needed, L'\0');
      }
    }
    if (!FindNextVolumeW(find, volume, MAX_PATH + 1)) break;
  }
  FindVolumeClose(find);
  return mounts;
}

// Proves that folders can be made at the mount path. A "VelmorPkg" folder that
// is already there counts as proof and is left alone: it may hold someone's files.
bool CanCreateFolderAt(const std::wstring& mountPath) {
  const std::wstring probe = mountPath + L"VelmorPkg";
  if (DirectoryExists(probe)) return true;
  if (!CreateDirectories(probe)) return false;
  RemoveDirectoryW(probe.c_str());
  return true;
}

// Only a volume that keeps access lists can keep the run folder to
// administrators; FAT32 and exFAT keep none.
bool KeepsAccessLists(const std::wstring& mountPath) {
  DWORD flags = 0;
  return GetVolumeInformationW(EnsureTrailingSeparator(mountPath).c_str(), nullptr, 0, nullptr, nullptr, &flags,
                               nullptr, 0) &&
         (flags & FILE_PERSISTENT_ACLS);
}

struct SidDeleter {
  void operator()(void* sid) const { FreeSid(sid); }
};
using OwnedSid = std::unique_ptr<void, SidDeleter>;

OwnedSid WellKnownSid(DWORD count, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&nt, static_cast<BYTE>(count), first, second, 0, 0, 0, 0, 0, 0, &sid)) return nullptr;
  return OwnedSid(sid);
}

// The token's user SID, copied into bytes the caller keeps.
std::vector<BYTE> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size > sizeof(TOKEN_USER) && size < 4096 ? size : 0);
  std::vector<BYTE> sid;
  if (!info.empty() && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    if (IsValidSid(user)) {
      const BYTE* bytes = static_cast<const BYTE*>(user);
      sid.assign(bytes, bytes + GetLengthSid(user));
    }
  }
  CloseHandle(token);
  return sid;
}

// Builds the absolute descriptor in place, then hands out a self-relative
// copy that owns everything it points to.
std::vector<BYTE> BuildPrivateDescriptor() {
  const OwnedSid system = WellKnownSid(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  const OwnedSid admins = WellKnownSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  std::vector<BYTE> userSid = CurrentUserSid();
  if (!system || !admins || userSid.empty()) return {};
  // The elevated installer writes here as an administrator. The user's own
  // unelevated programs carry the same user SID, so the user may only read:
  // what the installer loads or starts from here nobody else can change.
  struct Entry {
    PSID sid;
    DWORD access;
  };
  std::vector<Entry> entries = {{system.get(), FILE_ALL_ACCESS}, {admins.get(), FILE_ALL_ACCESS}};
  const PSID user = userSid.data();
  if (!EqualSid(user, system.get()) && !EqualSid(user, admins.get()))
    entries.push_back({user, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE});

  DWORD size = sizeof(ACL);
  for (const Entry& entry : entries) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(entry.sid);
  std::vector<DWORD> aclBuffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  const PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
  if (!InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size() * sizeof(DWORD)), ACL_REVISION)) return {};
  for (const Entry& entry : entries)
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, entry.access, entry.sid))
      return {};
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return {};
  DWORD length = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &length);
  if (length == 0 || length > 65536) return {};
  std::vector<BYTE> relative(length);
  if (!MakeSelfRelativeSD(&absolute, relative.data(), &length)) return {};
  return relative;
}

// Sets the list again by name, marked protected, in case the file system
// merged inherited entries into the one given at creation.
bool ApplyDescriptor(const std::wstring& path, std::vector<BYTE>& descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted) || !present || !acl) return false;
  std::wstring name(path);
  return SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

std::wstring& StoredRunTempFolder() {
  static std::wstring folder;
  return folder;
}

// What DeleteTree could not remove (a library this process still has mapped
// cannot be deleted while it runs) goes when the system next starts; the
// administrator the installer runs as may ask for that.
void RemoveAtRestart(const std::wstring& path) {
  DirectoryEnumerator entries;
  if (entries.First(path, L"*")) {
    do {
      if (entries.IsFolder() && !entries.IsLink())
        RemoveAtRestart(entries.FullPath());
      else
        MoveFileExW(entries.FullPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } while (entries.Next());
  }
  std::wstring folder = path;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

std::wstring CacheFolder() {
  static const std::wstring folder = [] {
    const std::wstring appData = SpecialFolder(CSIDL_APPDATA);
    if (appData.empty()) return std::wstring();
    const std::wstring path = EnsureTrailingSeparator(appData) + L"VelmorPkg\\";
    if (!DirectoryExists(path)) CreateDirectories(path);
    return path;
  }();
  return folder;
}

std::wstring ChooseLargestFreeMount(const std::vector<std::wstring>& mountPaths,
                                    const std::function<uint64_t(const std::wstring&)>& freeSpace,
                                    const std::function<bool(const std::wstring&)>& writable) {
  std::wstring best;
  uint64_t bestFree = 0;
  for (const std::wstring& mount : mountPaths) {
    const uint64_t free = freeSpace(mount);
    if (free > bestFree && writable(mount)) {
      best = mount;
      bestFree = free;
    }
  }
  return best;
}

std::wstring LargestFreeVolumeRoot() {
  const std::wstring chosen = ChooseLargestFreeMount(MountPaths(), FreeSpace, CanCreateFolderAt);
  if (!chosen.empty()) return EnsureTrailingSeparator(chosen);
  const std::wstring cache = CacheFolder();
  if (!cache.empty()) return cache;
  const std::vector<std::wstring> windows = SplitAny(SpecialFolder(CSIDL_WINDOWS), L"\\");
  return windows.empty() ? std::wstring() : windows.front() + L'\\';
}

std::vector<unsigned char> PrivateFolderDescriptor() { return BuildPrivateDescriptor(); }

std::wstring CreatePrivateRunFolder(const std::wstring& base, int64_t unixTime) {
  if (base.empty()) return std::wstring();
  std::vector<BYTE> descriptor = BuildPrivateDescriptor();
  if (descriptor.empty()) return std::wstring();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.data(), FALSE};
  const std::wstring stem = EnsureTrailingSeparator(base) + L"VelmorPkg_" + FormatInt64Wide(unixTime);
  // Anyone may make folders at a volume root, so a taken name is never
  // reused; the next free suffix is tried instead, a bounded number of times.
  for (int suffix = 0; suffix < 100; ++suffix) {
    const std::wstring folder = suffix == 0 ? stem : stem + L'_' + FormatInt64Wide(suffix);
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
      if (!ApplyDescriptor(folder, descriptor)) {
        RemoveDirectoryW(folder.c_str());
        return std::wstring();
      }
      return folder + L'\\';
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
  }
  return std::wstring();
}

namespace {

// The deletions the system carries out when it next starts, from the list
// in HKLM that only administrators can write: paths without the "\??\" prefix.
std::vector<std::wstring> DeletionsAtRestart() {
  std::vector<std::wstring> paths;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return paths;
  DWORD type = 0;
  DWORD size = 0;
  std::vector<wchar_t> value;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && size > 0 && size <= (4u << 20)) {
    value.assign(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
      value.clear();
  }
  RegCloseKey(key);
  // Pairs of names: what to rename, and to what (empty: delete it).
  std::vector<std::wstring> names;
  for (size_t i = 0; i < value.size() && i < size / sizeof(wchar_t);) {
    names.emplace_back(value.data() + i);
    i += names.back().size() + 1;
  }
  const std::wstring prefix = L"\\??\\";
  for (size_t i = 0; i + 1 < names.size(); i += 2)
    if (names[i + 1].empty() && names[i].compare(0, prefix.size(), prefix) == 0)
      paths.push_back(names[i].substr(prefix.size()));
  return paths;
}

// "VelmorPkg_" + digits, optionally "_" + digits: a name CreatePrivateRunFolder gives.
bool IsRunFolderName(const std::wstring& name) {
  const std::wstring stem = L"VelmorPkg_";
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return false;
  int pieces = 0;
  bool digits = false;
  for (size_t i = stem.size(); i < name.size(); ++i) {
    if (name[i] >= L'0' && name[i] <= L'9') {
      digits = true;
    } else if (name[i] == L'_' && digits && pieces == 0) {
      ++pieces;
      digits = false;
    } else {
      return false;
    }
  }
  return digits;
}

// A run folder that an earlier run could not remove at its end (a library it
// had loaded) was left for the next start of the system; an administrator
// wrote that list, so what it names at a volume's root with a run folder's
// name is ours and goes now. One run's folder then outlives it only until
// the next run.
void RemoveEarlierRunFolders(const std::vector<std::wstring>& mountPaths) {
  for (const std::wstring& path : DeletionsAtRestart()) {
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || !IsRunFolderName(path.substr(slash + 1))) continue;
    const std::wstring parent = path.substr(0, slash + 1);
    bool atRoot = false;
    for (const std::wstring& mount : mountPaths)
      atRoot = atRoot || _wcsicmp(EnsureTrailingSeparator(mount).c_str(), parent.c_str()) == 0;
    if (atRoot && DirectoryExists(path)) DeleteTree(path);
  }
}

}  // namespace

std::vector<std::wstring> RankRunFolderRoots(const std::vector<std::wstring>& mountPaths,
                                             const std::function<uint64_t(const std::wstring&)>& freeSpace,
                                             const std::function<bool(const std::wstring&)>& keepsAccessLists,
                                             const std::function<bool(const std::wstring&)>& writable) {
  std::vector<std::pair<uint64_t, std::wstring>> ranked;
  for (const std::wstring& mount : mountPaths) {
    const uint64_t free = freeSpace(mount);
    if (free > 0 && keepsAccessLists(mount) && writable(mount)) ranked.emplace_back(free, mount);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::wstring> roots;
  for (const auto& entry : ranked) roots.push_back(EnsureTrailingSeparator(entry.second));
  return roots;
}

std::wstring CreatePrivateRunFolderAtFirst(const std::vector<std::wstring>& roots, int64_t unixTime) {
  for (const std::wstring& root : roots) {
    const std::wstring folder = CreatePrivateRunFolder(root, unixTime);
    if (!folder.empty()) return folder;
  }
  return std::wstring();
}

bool CreateRunTempFolder() {
  std::wstring& folder = StoredRunTempFolder();
  if (!folder.empty()) return true;
  const std::vector<std::wstring> mounts = MountPaths();
  RemoveEarlierRunFolders(mounts);
  std::vector<std::wstring> roots = RankRunFolderRoots(mounts, FreeSpace, KeepsAccessLists, CanCreateFolderAt);
  // Where the volumes cannot be listed, the Windows volume, if it keeps
  // access lists. Never the cache folder: its owner may rename what is in it.
  const std::vector<std::wstring> windows = SplitAny(SpecialFolder(CSIDL_WINDOWS), L"\\");
  if (roots.empty() && !windows.empty() && KeepsAccessLists(windows.front() + L'\\'))
    roots.push_back(windows.front() + L'\\');
  folder = CreatePrivateRunFolderAtFirst(roots, UnixTimeNow());
  return !folder.empty();
}

std::wstring RunTempFolder() { return StoredRunTempFolder(); }

void RemoveRunTempFolder() {
  std::wstring& folder = StoredRunTempFolder();
  if (!folder.empty() && !DeleteTree(folder) && DirectoryExists(folder)) RemoveAtRestart(folder);
  folder.clear();
}

std::wstring GuardRootFor(const std::wstring& folder) {
  const std::wstring appData = SpecialFolder(CSIDL_APPDATA);
  if (!appData.empty()) {
    const std::wstring root = EnsureTrailingSeparator(appData);
    if (folder.size() > root.size() && _wcsnicmp(folder.c_str(), root.c_str(), root.size()) == 0) return root;
  }
  std::wstring parent = folder;
  while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
  const size_t slash = parent.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : parent.substr(0, slash + 1);
}

}  // namespace ferncrest
