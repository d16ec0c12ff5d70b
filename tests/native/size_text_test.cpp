/*
 * Checks that FormatSize writes a byte count with one decimal and a fitting unit, within a fixed
 * length.
 */
#include "util/core/size_text.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(FormatSize, PicksTheUnitAtEachBoundary) {
  const double kb = 1024.0, mb = kb * 1024.0, gb = mb * 1024.0, tb = gb * 1024.0;
  struct Case {
    double bytes;
    const wchar_t* expected;
  };
  // KB starts only above 1024, whereas MB, GB and TB start exactly at their value. One byte below
  // 1 MB rounds to "1024.0 KB".
  for (const Case& c : {Case{0, L"0.0 B"}, Case{1024, L"1024.0 B"}, Case{1025, L"1.0 KB"},
                        Case{mb - 1, L"1024.0 KB"}, Case{mb, L"1.0 MB"}, Case{27058176, L"25.8 MB"},
                        Case{gb, L"1.0 GB"}, Case{1.5 * gb, L"1.5 GB"}, Case{tb - 1, L"1024.0 GB"},
                        Case{tb, L"1.0 TB"}, Case{2048 * tb, L"2048.0 TB"}})
    EXPECT_EQ(FormatSize(c.bytes), c.expected) << c.bytes;
}

TEST(FormatSize, HugeValuesAreCutToTheRoomOfTheText) {
  const std::wstring text = FormatSize(1e300);
  EXPECT_EQ(text.size(), 31u);
  EXPECT_EQ(text.find(L'\0'), std::wstring::npos);
}

}  // namespace
}  // namespace ferncrest
