#include "system/core/direct_start.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(DirectStart, OnlyTheElevatedHalfOfASplitTokenOutsideWineIsRefused) {
  struct Case {
    TokenSplit split;
    bool wine;
    bool keepsUserRights;
  };
  for (const Case& c : {
           Case{TokenSplit::kUnknown, false, true},   // Windows XP
           Case{TokenSplit::kNone, false, true},      // UAC off, built-in Administrator
           Case{TokenSplit::kLimited, false, true},   // not elevated at all
           Case{TokenSplit::kFull, false, false},     // UAC, elevated: the browser would be elevated
           Case{TokenSplit::kFull, true, true},       // Wine: one Unix user whatever the token says
       }) {
    EXPECT_EQ(DirectStartKeepsUserRights(c.split, c.wine), c.keepsUserRights)
        << static_cast<int>(c.split) << " wine=" << c.wine;
  }
}

}  // namespace
}  // namespace ferncrest
