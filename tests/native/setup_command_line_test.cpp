/*
 * Checks the texts and numbers around running a setup program: its command line, a progress
 * percentage derived from elapsed time, and the decimal form of a 32-bit code. SetupCommandLine
 * quotes the program and the target folder, and answers with an empty string when either cannot be
 * quoted.
 */
#include "system/core/setup_command_line.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(SetupCommandLine, QuotesBothPathsAndAddsTheSwitchesInOrder) {
  // joinPlan set to false adds -noexperience between /noicons and -nowelcome; the other switches
  // stay the same.
  struct Case {
    const wchar_t* file;
    const wchar_t* dir;
    bool joinPlan;
    const wchar_t* expected;
  };
  for (const Case& c : {
           // Only backslashes directly before the closing quote are doubled, since Windows
           // argument parsing reads a single one there as escaping the quote. A folder ending in
           // two gets four, while those inside the path stay single.
           Case{L"C:\\Temp\\setup.exe", L"C:\\Program Files\\Velmor\\Ferncrest", true,
                L"\"C:\\Temp\\setup.exe\" /SILENT /VERYSILENT /SP- /noicons -nowelcome "
                L"/DIR=\"C:\\Program Files\\Velmor\\Ferncrest\""},
           Case{L"C:\\Temp\\setup.exe", L"C:\\Program Files\\Velmor\\Ferncrest", false,
                L"\"C:\\Temp\\setup.exe\" /SILENT /VERYSILENT /SP- /noicons -noexperience -nowelcome "
                L"/DIR=\"C:\\Program Files\\Velmor\\Ferncrest\""},
           Case{L"D:\\Velmor Pkg_1\\my setup.exe", L"E:\\My Games\\Velmor\\Ferncrest", true,
                L"\"D:\\Velmor Pkg_1\\my setup.exe\" /SILENT /VERYSILENT /SP- /noicons -nowelcome "
                L"/DIR=\"E:\\My Games\\Velmor\\Ferncrest\""},
           // A trailing backslash is doubled, so it is not read as an escaped quote.
           Case{L"C:\\s.exe", L"D:\\Games\\Velmor\\Ferncrest\\", true,
                L"\"C:\\s.exe\" /SILENT /VERYSILENT /SP- /noicons -nowelcome /DIR=\"D:\\Games\\Velmor\\Ferncrest\\\\\""},
           Case{L"C:\\s.exe", L"X:\\", false,
                L"\"C:\\s.exe\" /SILENT /VERYSILENT /SP- /noicons -noexperience -nowelcome /DIR=\"X:\\\\\""},
           Case{L"C:\\s.exe", L"X:\\a\\\\", true,
                L"\"C:\\s.exe\" /SILENT /VERYSILENT /SP- /noicons -nowelcome /DIR=\"X:\\a\\\\\\\\\""},
           Case{L"C:\\s.exe", L"C:\\中文\\目录", true,
                L"\"C:\\s.exe\" /SILENT /VERYSILENT /SP- /noicons -nowelcome /DIR=\"C:\\中文\\目录\""},
       })
    EXPECT_EQ(SetupCommandLine(c.file, c.dir, c.joinPlan), c.expected) << c.dir;
}

TEST(SetupCommandLine, RefusesPathsThatCannotBeQuotedSafely) {
  // A quote inside the folder would end the quoted part early and let the rest, such as /LOG=, act
  // as a switch of its own. Control characters, an embedded NUL and an empty path are refused too.
  // The length 6 is given so that the std::wstring keeps its NUL.
  for (const std::wstring& dir : {std::wstring(L"C:\\a\"b"), std::wstring(L"C:\\a\" /LOG=\"x"),
                                  std::wstring(L"C:\\a\tb"), std::wstring(L"C:\\a\nb"), std::wstring(L"C:\\a\x7f"),
                                  std::wstring(L"C:\\a\0b", 6), std::wstring()}) {
    EXPECT_EQ(SetupCommandLine(L"C:\\s.exe", dir, true), L"") << dir.size();
    // The same text is tried as the program path, as both arguments go through the check.
    EXPECT_EQ(SetupCommandLine(dir, L"C:\\x", true), L"") << dir.size();
  }
}

TEST(SetupProgressPercent, IsEightyPlusWholeSecondsAndStopsAtNinetyNine) {
  struct Case {
    uint32_t start;
    uint32_t now;
    int expected;
  };
  // Times are in milliseconds: 18999 gives 80 + 18 = 98, and from 19000 on the value stays at 99.
  // In the last case the start is 1000 before the 32-bit wrap and now is 3000 after it; unsigned
  // subtraction gives 4000, hence 84.
  for (const Case& c : {Case{1000, 1000, 80}, Case{1000, 1999, 80}, Case{1000, 2000, 81}, Case{0, 18999, 98},
                        Case{0, 19000, 99}, Case{0, 19999, 99}, Case{0, 45000, 99}, Case{0, 0xFFFFFFFFu, 99},
                        // The clock wrapped between the start and now.
                        Case{0xFFFFF000u, 0xFFFFF000u + 3000u, 83}, Case{0xFFFFFC18u, 0x00000BB8u, 84}})
    EXPECT_EQ(SetupProgressPercent(c.start, c.now), c.expected) << c.start << " " << c.now;
}

TEST(UnsignedDecimal, PrintsTheCodeAsUnsigned) {
  EXPECT_EQ(UnsignedDecimal(0), "0");
  EXPECT_EQ(UnsignedDecimal(1), "1");
  // Read as signed, this code would print as -1073741819.
  EXPECT_EQ(UnsignedDecimal(0xC0000005u), "3221225477");
  EXPECT_EQ(UnsignedDecimal(0x800B0100u), "2148204800");
  EXPECT_EQ(UnsignedDecimal(0xFFFFFFFFu), "4294967295");
}

}  // namespace
}  // namespace ferncrest
