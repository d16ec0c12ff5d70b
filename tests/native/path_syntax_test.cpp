#include "util/core/path_syntax.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(EnsureTrailingSeparator, AddsABackslashOnlyWhenNoSeparatorEnds) {
  EXPECT_EQ(EnsureTrailingSeparator(L"C:\\dir"), L"C:\\dir\\");
  EXPECT_EQ(EnsureTrailingSeparator(L"C:\\dir\\"), L"C:\\dir\\");
  EXPECT_EQ(EnsureTrailingSeparator(L"C:/dir/"), L"C:/dir/");
  EXPECT_EQ(EnsureTrailingSeparator(L""), L"");
}

TEST(ExtensionPart, TakesTheLastDotOfTheFilePartOnly) {
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;
  };
  for (const Case& c : {Case{L"setup.exe", L".exe"}, Case{L"a.tar.gz", L".gz"}, Case{L"C:\\d.x\\name", L""},
                        Case{L"d.x/name", L""}, Case{L"C:\\d.x\\name.txt", L".txt"}, Case{L"name", L""},
                        Case{L"name.", L"."}, Case{L".hidden", L".hidden"}, Case{L"", L""}})
    EXPECT_EQ(ExtensionPart(c.name), c.expected) << c.name;
}

TEST(IsValidInstallPath, AcceptsDrivePathsAndRejectsEverythingElse) {
  struct Case {
    const wchar_t* path;
    bool valid;
  };
  for (const Case& c : {
           Case{L"D:\\Program Files\\App", true},
           Case{L"C:", true},
           Case{L"C:\\", true},
           Case{L"c:\\games\\", true},
           Case{L"D:\\dir.\\name \\x", true},  // trailing dots and blanks are the user's business
           Case{L"D:\\Program Files\\\\App", false},
           Case{L"1:\\App", false},
           Case{L"C:\\Pro*gram", false},
           Case{L"\\\\server\\share", false},
           Case{L"", false},
           Case{L"\\", false},
           Case{L"C", false},
           Case{L"CC\\dir", false},
           Case{L":C\\dir", false},
           Case{L"C:x\\dir", false},
           Case{L"C:\\a/b", false},
           Case{L"C:\\a:b", false},
           Case{L"C:\\a?", false},
           Case{L"C:\\\"a\"", false},
           Case{L"C:\\<a>", false},
           Case{L"C:\\a|b", false},
       })
    EXPECT_EQ(IsValidInstallPath(c.path), c.valid) << c.path;
}

}  // namespace
}  // namespace ferncrest
