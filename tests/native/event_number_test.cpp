#include "platform/core/event_number.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(EventNumber, MixesTheTimeOfDayWithTheSerial) {
  EXPECT_EQ(EventNumber(1700000123, 205), 12305u);
  EXPECT_EQ(EventNumber(1700000123, 206), 12306u);
  EXPECT_EQ(EventNumber(9999999, 99), 999999999u);  // the largest number there is
  EXPECT_EQ(EventNumber(10000000, 0), 0u);
  EXPECT_EQ(EventNumber(-1, 0), 999999900u);  // a clock before 1970 stays in range
}

}  // namespace
}  // namespace ferncrest
