#include "util/file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/test_support.h"

namespace ferncrest {
namespace {

using testing::ScratchDir;
using testing::WriteWholeFile;

// A drive letter that maps to nothing on this machine.
std::wstring UnusedDriveRoot() {
  for (wchar_t letter = L'Y'; letter > L'C'; --letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return root;
  }
  return std::wstring();
}

TEST(FileSystem, ExistenceChecksTellFilesFromFolders) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"file.txt", "abc"));
  const std::wstring folder = scratch.path().substr(0, scratch.path().size() - 1);
  struct Case {
    std::wstring path;
    bool file;
    bool folder;
  };
  for (const Case& c : {Case{scratch / L"file.txt", true, false}, Case{scratch.path(), false, true},
                        Case{folder, false, true}, Case{scratch / L"missing", false, false},
                        Case{scratch / L"file.txt\\below", false, false}, Case{L"C:\\", false, true},
                        Case{L"C:/", false, true}, Case{L"", false, false}}) {
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(DirectoryExists(c.path), c.folder) << c.path;
  }
}

TEST(FileSystem, FileSizeIsSixtyFourBitsAndZeroWhenMissing) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"small", "12345"));
  EXPECT_EQ(FileSize(scratch / L"small"), 5u);
  EXPECT_EQ(FileSize(scratch / L"missing"), 0u);

  const std::wstring big = scratch / L"big";
  HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = 5LL << 30;  // beyond 32 bits; sparse on the host
  ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  EXPECT_EQ(FileSize(big), 5ull << 30);
}

TEST(FileSystem, CreateDirectoriesMakesEachMissingFolder) {
  ScratchDir scratch;
  const std::wstring deep = scratch / L"a\\b/c\\";
  EXPECT_TRUE(CreateDirectories(deep));
  EXPECT_TRUE(DirectoryExists(scratch / L"a\\b\\c"));
  // All present already: still true.
  EXPECT_TRUE(CreateDirectories(deep));
  EXPECT_TRUE(CreateDirectories(scratch / L"a"));
  EXPECT_TRUE(CreateDirectories(L"C:\\"));
}

TEST(FileSystem, CreateDirectoriesFailsBelowAFile) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"file", "x"));
  EXPECT_FALSE(CreateDirectories(scratch / L"file\\sub\\deeper"));
  EXPECT_TRUE(FileExists(scratch / L"file"));
  EXPECT_FALSE(CreateDirectories(L""));
}

TEST(FileSystem, RemoveFileDeletesOneFile) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"file", "x"));
  EXPECT_TRUE(RemoveFile(scratch / L"file"));
  EXPECT_FALSE(FileExists(scratch / L"file"));
  EXPECT_FALSE(RemoveFile(scratch / L"file"));
  EXPECT_FALSE(RemoveFile(scratch.path()));
}

TEST(FileSystem, DeleteTreeRemovesAFolderWithEverythingInIt) {
  ScratchDir scratch;
  const std::wstring root = scratch / L"tree";
  ASSERT_TRUE(CreateDirectories(root + L"\\one\\two"));
  ASSERT_TRUE(CreateDirectories(root + L"\\empty"));
  ASSERT_TRUE(WriteWholeFile(root + L"\\top.txt", "1"));
  ASSERT_TRUE(WriteWholeFile(root + L"\\one\\mid.txt", "2"));
  ASSERT_TRUE(WriteWholeFile(root + L"\\one\\two\\deep.txt", "3"));
  EXPECT_TRUE(DeleteTree(root));
  EXPECT_FALSE(DirectoryExists(root));
  EXPECT_TRUE(DirectoryExists(scratch.path()));
}

TEST(FileSystem, DeleteTreeOfAFileAnEmptyFolderOrNothing) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"file", "x"));
  ASSERT_TRUE(CreateDirectories(scratch / L"empty"));
  EXPECT_TRUE(DeleteTree(scratch / L"file"));
  EXPECT_FALSE(FileExists(scratch / L"file"));
  EXPECT_TRUE(DeleteTree(scratch / L"empty\\"));
  EXPECT_FALSE(DirectoryExists(scratch / L"empty"));
  EXPECT_TRUE(DeleteTree(scratch / L"missing"));
  EXPECT_TRUE(DeleteTree(scratch / L"missing\\below"));
  EXPECT_FALSE(DeleteTree(L""));
}

TEST(FileSystem, DeleteTreeReportsAFolderThatStays) {
  ScratchDir scratch;
  const std::wstring root = scratch / L"tree";
  ASSERT_TRUE(CreateDirectories(root + L"\\sub"));
  ASSERT_TRUE(WriteWholeFile(root + L"\\sub\\held.txt", "x"));
  ASSERT_TRUE(WriteWholeFile(root + L"\\free.txt", "y"));
  const std::wstring held = root + L"\\sub\\held.txt";
  HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteTree(root));
  CloseHandle(file);
  EXPECT_TRUE(FileExists(held));
  EXPECT_FALSE(FileExists(root + L"\\free.txt"));  // the rest went
  EXPECT_TRUE(DeleteTree(root));
  EXPECT_FALSE(DirectoryExists(root));
}

TEST(FileSystem, DeleteTreeRemovesAFolderLinkButNotWhatItPointsTo) {
  ScratchDir scratch;
  ASSERT_TRUE(CreateDirectories(scratch / L"target"));
  ASSERT_TRUE(WriteWholeFile(scratch / L"target\\keep.txt", "keep"));
  ASSERT_TRUE(CreateDirectories(scratch / L"tree"));
  // Folder links need Vista and, before Windows 10, an elevated process.
  using CreateLink = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
  const auto create = reinterpret_cast<CreateLink>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
  const std::wstring link = scratch / L"tree\\link";
  const std::wstring target = scratch / L"target";
  const DWORD directoryLink = 1;
  const bool made = create && create(link.c_str(), target.c_str(), directoryLink);
  const DWORD attributes = made ? GetFileAttributesW(link.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "folder links cannot be made here";
  EXPECT_TRUE(DeleteTree(scratch / L"tree"));
  EXPECT_FALSE(DirectoryExists(scratch / L"tree"));
  EXPECT_TRUE(FileExists(scratch / L"target\\keep.txt"));
}

// A handle and a path name the same file only when the path leads to that
// very file, also after it was moved there; a copy with the same bytes is
// another file.
TEST(FileSystem, IsSameFileTellsTheFileFromACopy) {
  testing::ScratchDir dir;
  const std::wstring path = dir / L"held.bin", copy = dir / L"copy.bin", moved = dir / L"moved.bin";
  ASSERT_TRUE(testing::WriteWholeFile(path, "bytes"));
  ASSERT_TRUE(testing::WriteWholeFile(copy, "bytes"));
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(IsSameFile(held, path));
  EXPECT_FALSE(IsSameFile(held, copy));
  EXPECT_FALSE(IsSameFile(held, dir / L"missing.bin"));
  EXPECT_FALSE(IsSameFile(held, L""));
  EXPECT_FALSE(IsSameFile(INVALID_HANDLE_VALUE, path));
  ASSERT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0));
  EXPECT_TRUE(IsSameFile(held, moved));
  EXPECT_FALSE(IsSameFile(held, path));
  CloseHandle(held);
}

TEST(FileSystem, FreeSpaceCountsOnlyFixedAndRemovableDrives) {
  EXPECT_GT(FreeSpace(L"C:\\"), 0u);
  EXPECT_GT(FreeSpace(L"C:\\no\\such\\folder"), 0u);  // the drive's root decides
  EXPECT_EQ(FreeSpace(L"\\\\server\\share\\dir"), 0u);
  EXPECT_EQ(FreeSpace(L""), 0u);
  const std::wstring unused = UnusedDriveRoot();
  ASSERT_FALSE(unused.empty());
  EXPECT_EQ(FreeSpace(unused), 0u);
}

}  // namespace
}  // namespace ferncrest
