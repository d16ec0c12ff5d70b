#include "util/core/remove_all.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(RemoveAll, RemovesEveryOccurrenceScanningOnFromTheCut) {
  struct Case {
    const wchar_t* text;
    const wchar_t* piece;
    const wchar_t* expected;
  } const cases[] = {
      {L"a.exe.exe", L".exe", L"a"},
      {L"chrome.exe", L".exe", L"chrome"},
      {L"", L".exe", L""},
      {L"", L"", L""},
      {L"abc", L"", L"abc"},
      {L"ab", L"abc", L"ab"},
      {L"abc", L"abc", L""},
      {L"xyz", L"q", L"xyz"},
      // After the inner "ab" goes, the new "ab" straddles the cut's left side
      // and stays.
      {L"aabb", L"ab", L"ab"},
      {L"aaaa", L"aa", L""},
      {L"\u6D4F\u89C8\u5668.exe", L"\u89C8", L"\u6D4F\u5668.exe"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoveAll(c.text, c.piece), c.expected)
        << ::testing::PrintToString(std::wstring(c.text)) << " - " << ::testing::PrintToString(std::wstring(c.piece));
}

}  // namespace
}  // namespace ferncrest
