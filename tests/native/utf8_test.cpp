#include "util/core/utf8.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

// Wide texts are written as UTF-16 code units, so the cases mean the same
// whether wchar_t has 16 or 32 bits.
std::wstring Units(std::initializer_list<unsigned> units) {
  std::wstring out;
  for (unsigned u : units) out.push_back(static_cast<wchar_t>(u));
  return out;
}

TEST(Utf8, RoundTripsEveryEncodingLength) {
  const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a, e-acute, CJK, emoji
  const std::wstring wide = Units({'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00});
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
}

TEST(Utf8, RoundTripsTheBoundaryCodePoints) {
  struct Case {
    const char* utf8;
    std::wstring wide;
  };
  for (const Case& c : {Case{"", Units({})}, Case{"\x7F", Units({0x7F})}, Case{"\xC2\x80", Units({0x80})},
                        Case{"\xDF\xBF", Units({0x7FF})}, Case{"\xE0\xA0\x80", Units({0x800})},
                        Case{"\xED\x9F\xBF", Units({0xD7FF})}, Case{"\xEE\x80\x80", Units({0xE000})},
                        Case{"\xEF\xBF\xBF", Units({0xFFFF})}, Case{"\xF0\x90\x80\x80", Units({0xD800, 0xDC00})},
                        Case{"\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})}}) {
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << ::testing::PrintToString(std::string(c.utf8));
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
  }
}

TEST(Utf8, StopsAtTheFirstNul) {
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(Utf8, MalformedInputGivesEmptyText) {
  for (const char* bad : {"\x80", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
                          "\xE4\xB8"})
    EXPECT_EQ(Utf8ToWide(bad), L"") << "input: " << ::testing::PrintToString(std::string(bad));
  EXPECT_EQ(WideToUtf8(Units({'a', 0xD83D})), "");
  EXPECT_EQ(WideToUtf8(Units({0xDE00, 'a'})), "");
  EXPECT_EQ(WideToUtf8(Units({0xD83D, 'a'})), "");
}

}  // namespace
}  // namespace ferncrest
