#include "util/folders.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <set>

#include "support/test_support.h"
#include "util/core/text_ops.h"
#include "util/file_system.h"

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

struct AclFacts {
  bool read = false;
  bool isProtected = false;
  std::set<std::wstring> sids;
  int entries = 0;
  int fullControlInheritedByAll = 0;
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
  out.read = true;
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    ++out.entries;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      out.sids.insert(L"not an allow entry");
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    out.sids.insert(SidText(&allowed->SidStart));
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    if ((allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS && (header->AceFlags & inherit) == inherit)
      ++out.fullControlInheritedByAll;
  }
  return out;
}

AclFacts ReadAcl(const std::wstring& path) {
  std::wstring name = path;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return AclFacts();
  const AclFacts out = Describe(descriptor);
  LocalFree(descriptor);
  return out;
}

void ExpectPrivate(const AclFacts& acl) {
  ASSERT_TRUE(acl.read);
  EXPECT_TRUE(acl.isProtected);
  const std::set<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544", CurrentUserSidText()};
  EXPECT_EQ(acl.sids, expected);
  EXPECT_EQ(acl.entries, static_cast<int>(expected.size()));
  EXPECT_EQ(acl.fullControlInheritedByAll, acl.entries);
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
