#include "download/core/byte_ranges.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(SplitIntoRanges, TwoRangesTheLastTakingTheRemainder) {
  struct Case {
    int64_t total;
    int64_t firstLast, secondFirst, secondLast;
  } cases[] = {
      {1000001, 499999, 500000, 1000000},
      {1000000, 499999, 500000, 999999},
      {1, -1, 0, 0},  // the first range is empty: no bytes left, no worker
      {2, 0, 1, 1},
      {16203904, 8101951, 8101952, 16203903},
      {int64_t{5} << 32, (int64_t{5} << 31) - 1, int64_t{5} << 31, (int64_t{5} << 32) - 1},
  };
  for (const Case& c : cases) {
    const std::vector<ByteRange> ranges = SplitIntoRanges(c.total, 2);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first, 0);
    EXPECT_EQ(ranges[0].last, c.firstLast) << c.total;
    EXPECT_EQ(ranges[1].first, c.secondFirst) << c.total;
    EXPECT_EQ(ranges[1].last, c.secondLast) << c.total;
  }
}

TEST(SplitIntoRanges, NothingForNoBytesOrNoRanges) {
  EXPECT_TRUE(SplitIntoRanges(0, 2).empty());
  EXPECT_TRUE(SplitIntoRanges(-5, 2).empty());
  EXPECT_TRUE(SplitIntoRanges(100, 0).empty());
}

TEST(SplitIntoRanges, RangesCoverTheFileOnceInOrder) {
  for (int count = 1; count <= 5; ++count) {
    const std::vector<ByteRange> ranges = SplitIntoRanges(1003, count);
    ASSERT_EQ(ranges.size(), static_cast<size_t>(count));
    int64_t next = 0;
    for (const ByteRange& range : ranges) {
      EXPECT_EQ(range.first, next);
      next = range.last + 1;
    }
    EXPECT_EQ(next, 1003);
  }
}

}  // namespace
}  // namespace ferncrest
