#include "util/path.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace ferncrest {
namespace {

TEST(PathPieces, SplitTheFullPathNameAtItsFilePart) {
  struct Case {
    const wchar_t* path;
    const wchar_t* directory;
    const wchar_t* file;
  };
  for (const Case& c : {Case{L"C:\\dir\\file.txt", L"C:\\dir\\", L"file.txt"},
                        Case{L"C:/dir/sub/file.txt", L"C:\\dir\\sub\\", L"file.txt"},
                        Case{L"C:\\a\\b\\..\\c.exe", L"C:\\a\\", L"c.exe"},
                        Case{L"C:\\dir\\", L"C:\\dir\\", L""},
                        Case{L"C:\\", L"C:\\", L""},
                        Case{L"", L"", L""}}) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.file) << c.path;
  }
}

TEST(PathPieces, ResolveARelativeNameAgainstTheCurrentFolder) {
  wchar_t current[MAX_PATH + 1] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  EXPECT_EQ(DirectoryPart(L"name.txt"), EnsureTrailingSeparator(current));
  EXPECT_EQ(FileNamePart(L"name.txt"), L"name.txt");
}

TEST(PathPieces, HandleNamesLongerThanMaxPath) {
  const std::wstring folder = L"C:\\" + std::wstring(300, L'a') + L"\\";
  EXPECT_EQ(DirectoryPart(folder + L"file.bin"), folder);
  EXPECT_EQ(FileNamePart(folder + L"file.bin"), L"file.bin");
}

}  // namespace
}  // namespace ferncrest
