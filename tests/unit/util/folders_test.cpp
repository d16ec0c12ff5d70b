#include "util/folders.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <map>
#include <set>

#include "support/test_support.h"
#include "util/core/text_ops.h"
#include "util/file_system.h"
#include "util/core/utf8.h"

namespace ferncrest {
namespace {

using testing::ScratchDir;
using testing::WriteWholeFile;

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  const std::wstring out = text;
  LocalFree(text);
  return out;
}

std::wstring CurrentUserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  BYTE buffer[512];
  DWORD size = 0;
  std::wstring out;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    out = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  CloseHandle(token);
  return out;
}

// One entry of an access list, as GetExplicitEntriesFromAclW reads it.
struct Grant {
  DWORD access = 0;
  ACCESS_MODE mode = NOT_USED_ACCESS;
  DWORD inheritance = 0;
  bool operator==(const Grant& other) const {
    return access == other.access && mode == other.mode && inheritance == other.inheritance;
  }
};

struct AclFacts {
  bool read = false;
  bool isProtected = false;
  std::set<std::wstring> sids;
  std::map<std::wstring, Grant> grants;  // by SID text
  int entries = 0;
};

AclFacts Describe(PSECURITY_DESCRIPTOR descriptor) {
  AclFacts out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!descriptor || !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
    return out;
  ULONG count = 0;
  PEXPLICIT_ACCESS_W entries = nullptr;
  if (GetExplicitEntriesFromAclW(dacl, &count, &entries) != ERROR_SUCCESS) return out;
  out.read = true;
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (ULONG i = 0; i < count; ++i) {
    ++out.entries;
    const TRUSTEE_W& trustee = entries[i].Trustee;
    const std::wstring sid = trustee.TrusteeForm == TRUSTEE_IS_SID ? SidText(trustee.ptstrName) : L"not a SID";
    out.sids.insert(sid);
    out.grants[sid] = Grant{entries[i].grfAccessPermissions, entries[i].grfAccessMode, entries[i].grfInheritance};
  }
  LocalFree(entries);
  return out;
}

// The folder's list as read back through a handle to it.
AclFacts ReadAcl(const std::wstring& path) {
  HANDLE folder = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return AclFacts();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                       nullptr, &descriptor);
  CloseHandle(folder);
  if (status != ERROR_SUCCESS) return AclFacts();
  const AclFacts out = Describe(descriptor);
  LocalFree(descriptor);
  return out;
}

// SYSTEM and Administrators full control, the user read and execute, each
// inherited by everything inside; nothing from the parent.
void ExpectPrivate(const AclFacts& acl) {
  ASSERT_TRUE(acl.read);
  EXPECT_TRUE(acl.isProtected);
  const DWORD inherited = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  const std::map<std::wstring, Grant> expected = {
      {L"S-1-5-18", Grant{FILE_ALL_ACCESS, GRANT_ACCESS, inherited}},
      {L"S-1-5-32-544", Grant{FILE_ALL_ACCESS, GRANT_ACCESS, inherited}},
      {CurrentUserSidText(), Grant{FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, GRANT_ACCESS, inherited}},
  };
  EXPECT_EQ(acl.entries, 3);
  ASSERT_EQ(acl.grants.size(), expected.size());
  for (const auto& [sid, grant] : expected) {
    const auto found = acl.grants.find(sid);
    ASSERT_NE(found, acl.grants.end()) << "no entry for " << WideToUtf8(sid);
    EXPECT_EQ(found->second.access, grant.access) << WideToUtf8(sid);
    EXPECT_EQ(found->second.mode, grant.mode) << WideToUtf8(sid);
    EXPECT_EQ(found->second.inheritance, grant.inheritance) << WideToUtf8(sid);
  }
  // The user may not write, delete or change the list.
  const DWORD user = acl.grants.count(CurrentUserSidText()) ? acl.grants.at(CurrentUserSidText()).access : 0;
  EXPECT_EQ(user & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                    WRITE_DAC | WRITE_OWNER | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA),
            0u);
}

// Whether folders under base keep the access list they are given (Windows
// does; Wine derives one from the Unix mode instead).
bool FileSystemKeepsAccessLists(const std::wstring& base) {
  const std::wstring probe = base + L"acl-probe";
  if (!CreateDirectoryW(probe.c_str(), nullptr)) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool kept = false;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                           nullptr)) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    std::wstring name = probe;
    if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
        SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS) {
      const AclFacts back = ReadAcl(probe);
      kept = back.isProtected && back.sids == std::set<std::wstring>{L"S-1-5-18"};
    }
    LocalFree(descriptor);
  }
  RemoveDirectoryW(probe.c_str());
  return kept;
}

TEST(CacheFolder, IsTheRoamingAppDataFolderPlusVelmorPkg) {
  wchar_t appData[MAX_PATH + 1] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
  const std::wstring expected = EnsureTrailingSeparator(appData) + L"VelmorPkg\\";
  EXPECT_EQ(CacheFolder(), expected);
  EXPECT_TRUE(DirectoryExists(expected));
  EXPECT_EQ(CacheFolder(), expected);
}

TEST(LargestFreeVolumeRoot, IsAWritableRootAndLeavesNoProbeFolder) {
  const std::wstring drives[] = {L"C:\\", L"Z:\\"};
  bool probeBefore[2];
  for (int i = 0; i < 2; ++i) probeBefore[i] = DirectoryExists(drives[i] + L"VelmorPkg");
  const std::wstring root = LargestFreeVolumeRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), L'\\');
  EXPECT_TRUE(DirectoryExists(root));
  EXPECT_GT(FreeSpace(root), 0u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(DirectoryExists(drives[i] + L"VelmorPkg"), probeBefore[i]) << drives[i];
}

TEST(LargestFreeVolumeRoot, ChoosesTheFirstWritableMountWithStrictlyMoreSpace) {
  struct Mount {
    const wchar_t* path;
    uint64_t free;
    bool writable;
  };
  struct Case {
    std::vector<Mount> mounts;
    const wchar_t* expected;
    std::vector<std::wstring> probed;  // only mounts that beat the best so far are tried
  };
  const std::vector<Case> cases = {
      {{{L"C:\\", 100, true}, {L"D:\\", 100, true}}, L"C:\\", {L"C:\\"}},
      {{{L"C:\\", 100, true}, {L"D:\\", 200, true}}, L"D:\\", {L"C:\\", L"D:\\"}},
      {{{L"C:\\", 200, true}, {L"D:\\", 100, true}}, L"C:\\", {L"C:\\"}},
      {{{L"C:\\", 10, true}, {L"D:\\", 30, false}, {L"E:\\", 20, true}}, L"E:\\", {L"C:\\", L"D:\\", L"E:\\"}},
      {{{L"C:\\", 0, true}, {L"F:\\", 0, true}}, L"", {}},
      {{{L"C:\\", 50, false}}, L"", {L"C:\\"}},
      {{}, L"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> mounts, probed;
    for (const Mount& m : c.mounts) mounts.push_back(m.path);
    auto find = [&](const std::wstring& path) {
      for (const Mount& m : c.mounts)
        if (path == m.path) return m;
      return Mount{L"", 0, false};
    };
    const std::wstring chosen = ChooseLargestFreeMount(
        mounts, [&](const std::wstring& path) { return find(path).free; },
        [&](const std::wstring& path) {
          probed.push_back(path);
          return find(path).writable;
        });
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(probed, c.probed) << "expected " << c.expected;
  }
}

// The roots by free space, best first; a volume without access lists (FAT32,
// exFAT) is passed over for the next one, whatever its free space.
TEST(RunFolder, RootsAreRankedByFreeSpaceAmongVolumesThatKeepAccessLists) {
  struct Mount {
    const wchar_t* path;
    uint64_t free;
    bool acls;
    bool writable;
  };
  struct Case {
    std::vector<Mount> mounts;
    std::vector<std::wstring> expected;
  };
  const std::vector<Case> cases = {
      {{{L"C:\\", 100, true, true}, {L"E:\\", 900, false, true}}, {L"C:\\"}},
      {{{L"C:\\", 100, true, true}, {L"D:\\", 300, true, true}, {L"E:\\", 900, false, true}},
       {L"D:\\", L"C:\\"}},
      {{{L"C:\\", 100, true, true}, {L"D:\\", 100, true, true}}, {L"C:\\", L"D:\\"}},
      {{{L"C:\\", 100, true, false}, {L"D:\\", 50, true, true}}, {L"D:\\"}},
      {{{L"C:\\", 0, true, true}, {L"D:\\mnt", 10, true, true}}, {L"D:\\mnt\\"}},
      {{{L"E:\\", 900, false, true}}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> mounts;
    for (const Mount& m : c.mounts) mounts.push_back(m.path);
    auto find = [&](const std::wstring& path) {
      for (const Mount& m : c.mounts)
        if (path == m.path) return m;
      return Mount{L"", 0, false, false};
    };
    const std::vector<std::wstring> roots = RankRunFolderRoots(
        mounts, [&](const std::wstring& path) { return find(path).free; },
        [&](const std::wstring& path) { return find(path).acls; },
        [&](const std::wstring& path) { return find(path).writable; });
    EXPECT_EQ(roots, c.expected) << c.mounts.size() << " mounts";
  }
}

TEST(RunFolder, IsMadeAtTheNextRootWhenTheBestOneFails) {
  ScratchDir scratch;
  const std::wstring missing = scratch / L"missing\\";
  EXPECT_EQ(CreatePrivateRunFolderAtFirst({missing, scratch.path()}, 1700000001),
            scratch / L"VelmorPkg_1700000001\\");
  EXPECT_FALSE(DirectoryExists(missing));
  EXPECT_EQ(CreatePrivateRunFolderAtFirst({missing}, 1700000001), L"");
  EXPECT_EQ(CreatePrivateRunFolderAtFirst({}, 1700000001), L"");
}

// The value Windows (and Wine) reads at the next start: pairs of names, the
// second empty for a deletion.
std::vector<std::wstring> PendingRenames() {
  std::vector<std::wstring> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return out;
  std::vector<wchar_t> value(65536);
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  DWORD type = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                       &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    const size_t count = size / sizeof(wchar_t);
    for (size_t i = 0; i < count;) {
      const std::wstring item(value.data() + i);
      out.push_back(item);
      i += item.size() + 1;
    }
    while (!out.empty() && out.back().empty() && out.size() % 2 == 1) out.pop_back();
  }
  RegCloseKey(key);
  return out;
}

void RestorePendingRenames(const std::vector<std::wstring>& items) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS)
    return;
  if (items.empty()) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  } else {
    std::wstring joined;
    for (const std::wstring& item : items) joined += item + L'\0';
    joined += L'\0';
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                   static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// A library the process has loaded from the run folder cannot be deleted
// while the process runs: it and the folder go when the system next starts.
TEST(RunFolder, WhatCannotBeDeletedAtTheEndIsLeftToTheNextSystemStart) {
  if (!RunTempFolder().empty()) GTEST_SKIP() << "another test holds the run folder";
  ASSERT_TRUE(CreateRunTempFolder());
  const std::wstring folder = RunTempFolder();
  ASSERT_TRUE(WriteWholeFile(folder + L"Kvt.dll", "library"));
  ASSERT_TRUE(WriteWholeFile(folder + L"Resource.zip", "skin"));
  // Held as a mapped library is: deleting it fails.
  HANDLE held = CreateFileW((folder + L"Kvt.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::vector<std::wstring> before = PendingRenames();
  RemoveRunTempFolder();
  const std::vector<std::wstring> after = PendingRenames();
  CloseHandle(held);
  RestorePendingRenames(before);
  EXPECT_EQ(RunTempFolder(), L"");
  EXPECT_FALSE(FileExists(folder + L"Resource.zip"));
  ASSERT_GE(after.size(), before.size());
  const std::vector<std::wstring> added(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
  const std::wstring withoutSlash = folder.substr(0, folder.size() - 1);
  EXPECT_EQ(added, (std::vector<std::wstring>{L"\\??\\" + folder + L"Kvt.dll", L"", L"\\??\\" + withoutSlash, L""}));
  EXPECT_TRUE(DeleteTree(folder));
}

// That leftover goes at the next run's start instead: what the list of
// deletions at restart names at a volume's root with a run folder's name is
// an earlier run's folder. Anything else the list names is left to the restart.
TEST(RunFolder, AnEarlierRunsLeftoverGoesWhenTheNextRunStarts) {
  if (!RunTempFolder().empty()) GTEST_SKIP() << "another test holds the run folder";
  const std::wstring leftover = L"C:\\VelmorPkg_1000000001";
  const std::wstring numbered = L"C:\\VelmorPkg_1000000002_3";
  const std::wstring otherName = L"C:\\VelmorPkg_data";
  ScratchDir scratch;
  const std::wstring notAtARoot = scratch / L"VelmorPkg_1000000004";
  for (const std::wstring& folder : {leftover, numbered, otherName, notAtARoot}) {
    ASSERT_TRUE(CreateDirectories(folder));
    ASSERT_TRUE(WriteWholeFile(folder + L"\\Kvt.dll", "library"));
  }
  const std::vector<std::wstring> before = PendingRenames();
  std::vector<std::wstring> listed = before;
  for (const std::wstring& folder : {leftover, numbered, otherName, notAtARoot}) {
    listed.push_back(L"\\??\\" + folder + L"\\Kvt.dll");
    listed.push_back(L"");
    listed.push_back(L"\\??\\" + folder);
    listed.push_back(L"");
  }
  RestorePendingRenames(listed);
  const bool made = CreateRunTempFolder();
  RemoveRunTempFolder();
  RestorePendingRenames(before);
  EXPECT_TRUE(made);
  EXPECT_FALSE(DirectoryExists(leftover));
  EXPECT_FALSE(DirectoryExists(numbered));
  EXPECT_TRUE(FileExists(otherName + L"\\Kvt.dll"));
  EXPECT_TRUE(FileExists(notAtARoot + L"\\Kvt.dll"));
  for (const std::wstring& folder : {leftover, numbered, otherName}) DeleteTree(folder);
}

TEST(RunFolder, DescriptorIsAProtectedListForSystemAdministratorsAndTheUser) {
  std::vector<unsigned char> descriptor = PrivateFolderDescriptor();
  ASSERT_FALSE(descriptor.empty());
  ASSERT_TRUE(IsValidSecurityDescriptor(descriptor.data()));
  ExpectPrivate(Describe(descriptor.data()));
}

TEST(RunFolder, IsMadeWithThatAccessList) {
  ScratchDir scratch;
  const std::wstring folder = CreatePrivateRunFolder(scratch.path(), 1700000000);
  ASSERT_EQ(folder, scratch / L"VelmorPkg_1700000000\\");
  EXPECT_TRUE(DirectoryExists(folder));
  // What the run unpacks there can be written and removed again.
  ASSERT_TRUE(WriteWholeFile(folder + L"Kvt.zip", "zip"));
  ASSERT_TRUE(CreateDirectories(folder + L"images"));
  if (FileSystemKeepsAccessLists(scratch.path())) {
    ExpectPrivate(ReadAcl(folder));
  } else {
    std::printf("note: this file system does not keep access lists; read-back not checked\n");
  }
  EXPECT_TRUE(DeleteTree(folder));
}

TEST(RunFolder, NeverReusesAnExistingNameButTakesTheNextFreeSuffix) {
  ScratchDir scratch;
  const std::wstring stem = scratch / L"VelmorPkg_42";
  ASSERT_TRUE(CreateDirectories(stem));                   // someone else's folder
  ASSERT_TRUE(WriteWholeFile(stem + L"_1", "a file"));     // and a file in the way
  EXPECT_EQ(CreatePrivateRunFolder(scratch.path(), 42), stem + L"_2\\");
  EXPECT_EQ(CreatePrivateRunFolder(scratch.path(), 42), stem + L"_3\\");
  EXPECT_TRUE(FileExists(stem + L"_1"));
  if (FileSystemKeepsAccessLists(scratch.path())) {
    EXPECT_TRUE(ReadAcl(stem + L"_3").isProtected);
    EXPECT_FALSE(ReadAcl(stem).isProtected);  // the taken one is untouched
  }
}

TEST(RunFolder, GivesUpWhenEveryNameIsTakenOrTheBaseIsMissing) {
  ScratchDir scratch;
  ASSERT_TRUE(CreateDirectories(scratch / L"VelmorPkg_7"));
  for (int i = 1; i < 100; ++i) ASSERT_TRUE(CreateDirectories(scratch / (L"VelmorPkg_7_" + FormatInt64Wide(i))));
  EXPECT_EQ(CreatePrivateRunFolder(scratch.path(), 7), L"");
  EXPECT_EQ(CreatePrivateRunFolder(scratch / L"missing\\", 7), L"");
  EXPECT_EQ(CreatePrivateRunFolder(L"", 7), L"");
}

TEST(RunFolder, IsMadeAtTheRoomiestRootAndRemovedOnRequest) {
  ScratchDir scratch;
  const bool madeHere = RunTempFolder().empty();
  ASSERT_TRUE(CreateRunTempFolder());
  const std::wstring folder = RunTempFolder();
  // <root>VelmorPkg_<unix time>\ on a volume with free space. (Which root
  // wins can change between calls here: C: and Z: share one host disk.)
  const std::vector<std::wstring> pieces = SplitAny(folder, L"\\");
  ASSERT_EQ(pieces.size(), 2u) << folder;
  EXPECT_GT(FreeSpace(pieces[0] + L"\\"), 0u);
  const std::wstring stem = L"VelmorPkg_";
  ASSERT_EQ(pieces[1].compare(0, stem.size(), stem), 0) << folder;
  EXPECT_LE(UnixTimeNow() - ParseInt64(pieces[1].substr(stem.size())), 60);
  EXPECT_EQ(folder.back(), L'\\');
  EXPECT_TRUE(DirectoryExists(folder));
  if (FileSystemKeepsAccessLists(scratch.path())) ExpectPrivate(ReadAcl(folder));
  ASSERT_TRUE(CreateRunTempFolder());
  EXPECT_EQ(RunTempFolder(), folder);  // one folder per run
  if (!madeHere) return;               // another suite's test owns it
  ASSERT_TRUE(WriteWholeFile(folder + L"Resource.zip", "x"));
  RemoveRunTempFolder();
  EXPECT_EQ(RunTempFolder(), L"");
  EXPECT_FALSE(DirectoryExists(folder));
}

}  // namespace
}  // namespace ferncrest
