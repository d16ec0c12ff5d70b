#include "pages/core/install_path.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(InstallPathUnderRoot, AppendsTheProductFolderWithOneSeparator) {
  struct Case {
    const wchar_t* root;
    const wchar_t* path;
  };
  for (const Case& c : {Case{L"C:\\Program Files", L"C:\\Program Files\\Velmor\\Ferncrest"},
                        Case{L"D:\\", L"D:\\Velmor\\Ferncrest"}, Case{L"C:/x/", L"C:/x/Velmor\\Ferncrest"}})
    EXPECT_EQ(InstallPathUnderRoot(c.root), c.path) << c.root;
}

TEST(CustomInstallPath, AppendsTheProductFolderUnlessPresentOrTurnedOff) {
  struct Case {
    const wchar_t* typed;
    bool append;
    const wchar_t* path;
  };
  for (const Case& c : {
           Case{L"C:\\", true, L"C:\\Velmor\\Ferncrest"},
           Case{L"D:\\Games", true, L"D:\\Games\\Velmor\\Ferncrest"},
           Case{L"D:\\Games\\", true, L"D:\\Games\\Velmor\\Ferncrest"},
           Case{L"D:\\Games\\Velmor\\Ferncrest\\Data", true, L"D:\\Games\\Velmor\\Ferncrest\\Data"},
           // The text is looked for as it stands.
           Case{L"D:\\velmor\\ferncrest", true, L"D:\\velmor\\ferncrest\\Velmor\\Ferncrest"},
           Case{L"D:\\Games", false, L"D:\\Games"},
           Case{L"C:\\Program Files (x86)\\Old", false, L"C:\\Program Files (x86)\\Old"},
       })
    EXPECT_EQ(CustomInstallPath(c.typed, c.append), c.path) << c.typed << " " << c.append;
}

TEST(RequiredInstallBytes, TakesTheDefaultForZeroOrLess) {
  EXPECT_EQ(RequiredInstallBytes(123456789), 123456789u);
  EXPECT_EQ(RequiredInstallBytes(1), 1u);
  EXPECT_EQ(RequiredInstallBytes(0), 27058176u);
  EXPECT_EQ(RequiredInstallBytes(-1), 27058176u);
  EXPECT_EQ(RequiredInstallBytes(INT64_MIN), 27058176u);
}

TEST(HasRoomFor, EqualIsNotEnough) {
  EXPECT_TRUE(HasRoomFor(100, 101));
  EXPECT_FALSE(HasRoomFor(100, 100));
  EXPECT_FALSE(HasRoomFor(100, 99));
  EXPECT_FALSE(HasRoomFor(1, 0));
}

}  // namespace
}  // namespace ferncrest
