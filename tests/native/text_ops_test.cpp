/*
 * Checks the small text helpers: splitting, trimming, searching, upper-casing and the conversion
 * between numbers and text, along with the clock reading. Several are run on both narrow and wide
 * strings, because the two forms must give the same results.
 */
#include "util/core/text_ops.h"

#include <gtest/gtest.h>

#include <limits>

namespace ferncrest {
namespace {

TEST(SplitAny, DropsEmptyPiecesAtBothEndsAndBetween) {
  // The second argument is a set of separator characters, not one separator string, which is why
  // "\\/" splits at either slash. An empty set leaves the text in one piece, but an empty text
  // gives no piece at all.
  EXPECT_EQ(SplitAny(std::wstring(L"\\a\\\\b\\"), std::wstring(L"\\")), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(SplitAny(std::string("1.2..3."), std::string(".")), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(SplitAny(std::wstring(L"C:/x\\y"), std::wstring(L"\\/")),
            (std::vector<std::wstring>{L"C:", L"x", L"y"}));
  EXPECT_TRUE(SplitAny(std::wstring(L"\\\\"), std::wstring(L"\\")).empty());
  EXPECT_TRUE(SplitAny(std::string(), std::string(".")).empty());
  EXPECT_EQ(SplitAny(std::string("abc"), std::string()), (std::vector<std::string>{"abc"}));
}

TEST(TrimSet, RemovesOnlyCharactersOfTheSetFromOneEnd) {
  // Trimming stops at the first character outside the set, so blanks between "x" and "y" and at
  // the other end survive.
  EXPECT_EQ(TrimLeftSet(std::string(" \t x y "), std::string(" \t")), "x y ");
  EXPECT_EQ(TrimLeftSet(std::wstring(L"00120"), std::wstring(L"0")), L"120");
  EXPECT_EQ(TrimLeftSet(std::string("   "), std::string(" ")), "");
  EXPECT_EQ(TrimRightSet(std::wstring(L"C:\\dir\\/\\"), std::wstring(L"\\/")), L"C:\\dir");
  EXPECT_EQ(TrimRightSet(std::wstring(L"\\\\"), std::wstring(L"\\")), L"");
  EXPECT_EQ(TrimRightSet(std::wstring(L"abc"), std::wstring()), L"abc");
}

TEST(FindSubstring, GivesFirstIndexOrMinusOneAlsoForEmptyTexts) {
  struct Case {
    const char* text;
    const char* pattern;
    std::ptrdiff_t expected;
  };
  // An empty pattern gives -1 even in an empty text, unlike std::string::find, which would return
  // 0.
  for (const Case& c : {Case{"abcabc", "bc", 1}, Case{"abc", "abc", 0}, Case{"abc", "abcd", -1},
                        Case{"abc", "x", -1}, Case{"", "a", -1}, Case{"abc", "", -1}, Case{"", "", -1}}) {
    EXPECT_EQ(FindSubstring(std::string(c.text), std::string(c.pattern)), c.expected) << c.text << " / " << c.pattern;
    const std::string t(c.text), p(c.pattern);
    // Copying char by char into a wide string is a valid conversion here because the cases are
    // plain ASCII.
    EXPECT_EQ(FindSubstring(std::wstring(t.begin(), t.end()), std::wstring(p.begin(), p.end())), c.expected);
  }
}

TEST(ToUpperAscii, TurnsOnlyLatinLowercaseLetters) {
  // The backquote and "{" are the direct neighbours of "a" and "z" in ASCII, so a range that is
  // off by one would change them.
  EXPECT_EQ(ToUpperAscii(std::string("abz-AZ09{}`\xE9")), "ABZ-AZ09{}`\xE9");
  std::wstring wide = L"ferncrest";
  wide.push_back(static_cast<wchar_t>(0xE9));  // e-acute stays
  std::wstring upper = L"FERNCREST";
  upper.push_back(static_cast<wchar_t>(0xE9));
  EXPECT_EQ(ToUpperAscii(wide), upper);
}

TEST(FormatInt64, WritesDecimalIncludingTheExtremes) {
  EXPECT_EQ(FormatInt64(0), "0");
  EXPECT_EQ(FormatInt64(-42), "-42");
  EXPECT_EQ(FormatInt64(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  // The magnitude of the minimum does not fit in int64_t, so negating the value before writing its
  // digits would overflow.
  EXPECT_EQ(FormatInt64(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatInt64Wide(1700000000), L"1700000000");
}

TEST(ParseInt64, ReadsTheLeadingNumberLikeScanf) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  // A sign must be followed directly by a digit, and numbers out of range stop at the nearest
  // limit. Text without a number gives 0, which a caller cannot tell from a real "0".
  for (const Case& c : {Case{"123", 123}, Case{"  \t\r\n42abc", 42}, Case{"-7", -7}, Case{"+8", 8},
                        Case{"0012", 12}, Case{"", 0}, Case{"abc", 0}, Case{"-", 0}, Case{"- 5", 0},
                        Case{"1.5", 1}, Case{"9223372036854775807", max}, Case{"-9223372036854775808", min},
                        Case{"99999999999999999999", max}, Case{"-99999999999999999999", min}}) {
    EXPECT_EQ(ParseInt64(std::string(c.text)), c.expected) << c.text;
    const std::string t(c.text);
    EXPECT_EQ(ParseInt64(std::wstring(t.begin(), t.end())), c.expected) << c.text;
  }
  // The literal is split in two because "\034" would be read as one octal character. The NUL ends
  // the number like any other non-digit.
  EXPECT_EQ(ParseInt64(std::string("12\0" "34", 5)), 12);
}

TEST(UnixTimeNow, IsSecondsSince1970) {
  const int64_t now = UnixTimeNow();
  // The bounds also catch a wrong unit, since milliseconds would lie far above the upper one. The
  // test depends on the machine's clock being set.
  EXPECT_GT(now, 1700000000);         // after November 2023
  EXPECT_LT(now, 4102444800LL);       // before 2100
}

}  // namespace
}  // namespace ferncrest
