#include "util/guarded_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/pretended_reparse_points.h"
#include "support/test_support.h"
#include "util/core/utf8.h"
#include "util/file_system.h"

namespace ferncrest {
namespace {

using testing::PretendedReparsePoints;
using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;

std::wstring Trimmed(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// Every folder on the way below the root must be a plain folder; the root is
// taken as it is. Reparse points are pretended (Wine makes none).
TEST(GuardedFolder, RefusesAnyFolderOnTheWayThatIsAReparsePoint) {
  ScratchDir scratch;
  const std::wstring root = scratch.path();
  ASSERT_TRUE(CreateDirectories(root + L"a\\b"));
  ASSERT_TRUE(WriteWholeFile(root + L"a\\file", "x"));
  struct Case {
    const wchar_t* name;
    std::wstring folder;
    std::vector<std::wstring> reparse;
    bool create;
    bool held;
  };
  const std::vector<Case> cases = {
      {L"plain", root + L"a\\b\\", {}, false, true},
      {L"first folder a junction", root + L"a\\b\\", {root + L"a"}, false, false},
      {L"last folder a junction", root + L"a\\b\\", {root + L"a\\b"}, false, false},
      {L"the root is taken as it is", root + L"a\\b\\", {Trimmed(root)}, false, true},
      {L"a file on the way", root + L"a\\file\\", {}, true, false},
      {L"missing, not made", root + L"a\\new\\", {}, false, false},
      {L"missing, made", root + L"a\\new\\", {}, true, true},
      {L"a parent piece", root + L"a\\..\\a\\b\\", {}, false, false},
      {L"outside the root", scratch.path() + L"..\\", {}, false, false},
      {L"the root itself", root, {}, false, true},
  };
  for (const Case& c : cases) {
    PretendedReparsePoints pretended(c.reparse);
    GuardedFolder folder;
    EXPECT_EQ(folder.Open(root.c_str(), c.folder.c_str(), c.create, PretendedReparsePoints::Attributes), c.held)
        << WideToUtf8(c.name);
    EXPECT_EQ(folder.held(), c.held) << WideToUtf8(c.name);
    if (c.held) {
      EXPECT_EQ(std::wstring(folder.path()), c.folder) << WideToUtf8(c.name);
    } else {
      EXPECT_STREQ(folder.path(), L"") << WideToUtf8(c.name);
    }
  }
  EXPECT_TRUE(DirectoryExists(root + L"a\\new"));
}

// While held, no folder on the way can be renamed or removed, so none can be
// swapped for a link; files inside can still be made and moved.
TEST(GuardedFolder, HeldFoldersCannotBeRenamedOrRemoved) {
  ScratchDir scratch;
  const std::wstring root = scratch.path();
  ASSERT_TRUE(CreateDirectories(root + L"a\\b"));
  {
    GuardedFolder folder;
    ASSERT_TRUE(folder.Open(root.c_str(), (root + L"a\\b").c_str(), false));
    for (const std::wstring& held : {root + L"a", root + L"a\\b"}) {
      EXPECT_FALSE(MoveFileW(held.c_str(), (held + L"-moved").c_str())) << WideToUtf8(held);
      EXPECT_FALSE(RemoveDirectoryW(held.c_str())) << WideToUtf8(held);
    }
    ASSERT_TRUE(WriteWholeFile(root + L"a\\b\\new", "x"));
    EXPECT_TRUE(MoveFileW((root + L"a\\b\\new").c_str(), (root + L"a\\b\\renamed").c_str()));
  }
  EXPECT_TRUE(MoveFileW((root + L"a\\b").c_str(), (root + L"a\\c").c_str()));
}

TEST(GuardedFolder, OpensOnlyPlainFilesAndNeverTruncatesBeforeTheCheck) {
  ScratchDir scratch;
  const std::wstring root = scratch.path();
  ASSERT_TRUE(CreateDirectories(root + L"data\\folder"));
  const std::wstring data = root + L"data\\";
  ASSERT_TRUE(WriteWholeFile(data + L"plain", "plain"));
  ASSERT_TRUE(WriteWholeFile(data + L"link", "target"));
  ASSERT_TRUE(WriteWholeFile(data + L"readonly", "kept"));
  ASSERT_TRUE(SetFileAttributesW((data + L"readonly").c_str(), FILE_ATTRIBUTE_READONLY));
  PretendedReparsePoints pretended({data + L"link"});
  GuardedFolder folder;
  ASSERT_TRUE(folder.Open(root.c_str(), data.c_str(), false, PretendedReparsePoints::Attributes));
  struct Case {
    const wchar_t* name;
    DWORD access;
    DWORD disposition;
    bool opened;
  };
  const std::vector<Case> cases = {
      {L"plain", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true},
      {L"link", GENERIC_READ, OPEN_EXISTING, false},
      {L"link", GENERIC_WRITE, OPEN_ALWAYS, false},
      {L"folder", GENERIC_READ, OPEN_EXISTING, false},
      {L"readonly", GENERIC_WRITE, OPEN_EXISTING, false},
      {L"readonly", FILE_APPEND_DATA, OPEN_ALWAYS, false},
      {L"readonly", GENERIC_READ, OPEN_EXISTING, true},
      {L"plain", GENERIC_WRITE, CREATE_ALWAYS, false},
      {L"plain", GENERIC_WRITE, TRUNCATE_EXISTING, false},
      {L"plain", GENERIC_WRITE, CREATE_NEW, false},
      {L"new", GENERIC_WRITE, CREATE_NEW, true},
      {L"created", GENERIC_WRITE, OPEN_ALWAYS, true},
      {L"folder\\inside", GENERIC_WRITE, OPEN_ALWAYS, false},
      {L"..", GENERIC_READ, OPEN_EXISTING, false},
  };
  for (const Case& c : cases) {
    const HANDLE file = folder.OpenFile(c.name, c.access, FILE_SHARE_READ, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opened) << WideToUtf8(c.name) << " " << c.disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  EXPECT_EQ(ReadWholeFile(data + L"plain"), "plain");
  EXPECT_EQ(ReadWholeFile(data + L"link"), "target");
  EXPECT_EQ(ReadWholeFile(data + L"readonly"), "kept");
  EXPECT_FALSE(FileExists(data + L"folder\\inside"));
}

// A temporary file is always a new one: whatever holds its name (a planted
// file, read-only or not, or a folder) is passed over and left as it was.
TEST(GuardedFolder, TemporaryFilesAreAlwaysNewOnes) {
  struct Case {
    const wchar_t* name;
    std::vector<std::wstring> planted;  // ".tmp" names taken, in order
    bool folders;
    bool readOnly;
    const wchar_t* expected;
  };
  const std::vector<Case> cases = {
      {L"nothing planted", {}, false, false, L"config.ini.tmp"},
      {L"a planted file", {L"config.ini.tmp"}, false, false, L"config.ini.1.tmp"},
      {L"a read-only file", {L"config.ini.tmp"}, false, true, L"config.ini.1.tmp"},
      {L"folders", {L"config.ini.tmp", L"config.ini.1.tmp"}, true, false, L"config.ini.2.tmp"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    for (const std::wstring& name : c.planted) {
      const std::wstring path = scratch / name;
      if (c.folders) {
        ASSERT_TRUE(CreateDirectories(path));
      } else {
        ASSERT_TRUE(WriteWholeFile(path, "planted"));
        if (c.readOnly) {
          ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
      }
    }
    GuardedFolder folder;
    ASSERT_TRUE(folder.Open(scratch.path().c_str(), scratch.path().c_str(), false));
    std::wstring temp;
    const HANDLE file = folder.CreateTemp(L"config.ini", &temp);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << WideToUtf8(c.name);
    CloseHandle(file);
    EXPECT_EQ(temp, scratch / c.expected) << WideToUtf8(c.name);
    for (const std::wstring& name : c.planted) {
      const std::wstring path = scratch / name;
      if (c.folders) {
        EXPECT_TRUE(DirectoryExists(path));
      } else {
        EXPECT_EQ(ReadWholeFile(path), "planted") << WideToUtf8(c.name);
        EXPECT_EQ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly);
      }
    }
  }
}

// The temporary file replaces its target only when the target is absent or a
// plain, writable file; otherwise both stay as they are.
TEST(GuardedFolder, ReplacesOnlyAPlainTarget) {
  enum class Target { kAbsent, kPlain, kReadOnly, kReparsePoint, kFolder };
  struct Case {
    const char* name;
    Target target;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"absent", Target::kAbsent, true},          {"plain", Target::kPlain, true},
      {"read-only", Target::kReadOnly, false},    {"reparse point", Target::kReparsePoint, false},
      {"folder", Target::kFolder, false},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::wstring target = scratch / L"outbox.jsonl";
    if (c.target == Target::kFolder) {
      ASSERT_TRUE(CreateDirectories(target));
    } else if (c.target != Target::kAbsent) {
      ASSERT_TRUE(WriteWholeFile(target, "old"));
    }
    if (c.target == Target::kReadOnly) {
      ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    PretendedReparsePoints pretended(c.target == Target::kReparsePoint ? std::vector<std::wstring>{target}
                                                                       : std::vector<std::wstring>{});
    GuardedFolder folder;
    ASSERT_TRUE(folder.Open(scratch.path().c_str(), scratch.path().c_str(), false, PretendedReparsePoints::Attributes));
    std::wstring temp;
    const HANDLE file = folder.CreateTemp(L"outbox.jsonl", &temp);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "new", 3, &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(folder.MayWrite(L"outbox.jsonl"), c.replaced) << c.name;
    EXPECT_EQ(folder.Replace(temp, L"outbox.jsonl"), c.replaced) << c.name;
    EXPECT_EQ(FileExists(temp), !c.replaced) << c.name;
    if (c.target == Target::kFolder) {
      EXPECT_TRUE(DirectoryExists(target));
    } else {
      EXPECT_EQ(ReadWholeFile(target), c.replaced ? "new" : "old") << c.name;
    }
  }
}

}  // namespace
}  // namespace ferncrest
