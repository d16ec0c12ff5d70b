#include "util/directory_enumerator.h"

#include <gtest/gtest.h>

#include <map>

#include "support/test_support.h"
#include "util/file_system.h"

namespace ferncrest {
namespace {

using testing::ScratchDir;
using testing::WriteWholeFile;

// Name -> is-folder for every entry the enumerator yields, with full paths checked.
std::map<std::wstring, bool> List(const std::wstring& folder, const std::wstring& pattern,
                                  const std::wstring& expectedPrefix) {
  std::map<std::wstring, bool> found;
  DirectoryEnumerator entries;
  if (!entries.First(folder, pattern)) return found;
  int guard = 0;
  do {
    EXPECT_EQ(entries.FullPath(), expectedPrefix + entries.Name());
    found[entries.Name()] = entries.IsFolder();
  } while (entries.Next() && ++guard < 100);
  EXPECT_FALSE(entries.Next());  // stays at the end
  return found;
}

TEST(DirectoryEnumerator, ListsEntriesWithoutDotEntries) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"a.txt", "a"));
  ASSERT_TRUE(WriteWholeFile(scratch / L"b.log", "b"));
  ASSERT_TRUE(CreateDirectories(scratch / L"sub"));
  const std::map<std::wstring, bool> expected = {{L"a.txt", false}, {L"b.log", false}, {L"sub", true}};
  EXPECT_EQ(List(scratch.path(), L"*", scratch.path()), expected);
  // Without a trailing separator one is added before the names.
  const std::wstring bare = scratch.path().substr(0, scratch.path().size() - 1);
  EXPECT_EQ(List(bare, L"*", scratch.path()), expected);
}

TEST(DirectoryEnumerator, AppliesThePattern) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"a.txt", "a"));
  ASSERT_TRUE(WriteWholeFile(scratch / L"b.log", "b"));
  EXPECT_EQ(List(scratch.path(), L"*.txt", scratch.path()), (std::map<std::wstring, bool>{{L"a.txt", false}}));
  EXPECT_TRUE(List(scratch.path(), L"*.none", scratch.path()).empty());
}

TEST(DirectoryEnumerator, FindsNothingInAnEmptyOrMissingFolder) {
  ScratchDir scratch;
  DirectoryEnumerator entries;
  EXPECT_FALSE(entries.First(scratch.path(), L"*"));
  EXPECT_FALSE(entries.Next());
  EXPECT_FALSE(entries.First(scratch / L"missing", L"*"));
  EXPECT_FALSE(entries.First(L"", L"*"));
}

TEST(DirectoryEnumerator, CanStartAgainAfterClose) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteWholeFile(scratch / L"only", "x"));
  DirectoryEnumerator entries;
  ASSERT_TRUE(entries.First(scratch.path(), L"*"));
  entries.Close();
  EXPECT_FALSE(entries.Next());
  ASSERT_TRUE(entries.First(scratch.path(), L"*"));
  EXPECT_EQ(entries.Name(), L"only");
  EXPECT_FALSE(entries.IsFolder());
}

}  // namespace
}  // namespace ferncrest
