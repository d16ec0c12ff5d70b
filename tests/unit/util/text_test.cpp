#include "util/text.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace ferncrest {
namespace {

TEST(AnsiText, RoundTripsAsciiAndStopsAtTheFirstNul) {
  EXPECT_EQ(AnsiToWide("C:\\Program Files\\x.exe"), L"C:\\Program Files\\x.exe");
  EXPECT_EQ(WideToAnsi(L"C:\\Program Files\\x.exe"), "C:\\Program Files\\x.exe");
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(WideToAnsi(L""), "");
}

TEST(AnsiText, UsesTheSystemCodePage) {
  // The suites run with a Chinese locale, whose code page is GBK (936).
  if (GetACP() != 936) GTEST_SKIP() << "code page " << GetACP();
  const std::wstring zhong(1, static_cast<wchar_t>(0x4E2D));
  EXPECT_EQ(WideToAnsi(zhong), "\xD6\xD0");
  EXPECT_EQ(AnsiToWide("\xD6\xD0"), zhong);
  EXPECT_EQ(AnsiToWide(WideToAnsi(L"\u5B89\u88C5")), L"\u5B89\u88C5");
}

TEST(AnsiText, AgreesWithUtf8ForTheSameCharacters) {
  const std::wstring text = L"Ferncrest \u6062\u590D";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  if (GetACP() == 936) {
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
  }
}

}  // namespace
}  // namespace ferncrest
