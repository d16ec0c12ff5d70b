#include "util/core/version_text.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

using Numbers = std::vector<int64_t>;

TEST(SplitVersion, ReadsEachDotSeparatedPieceAsANumber) {
  struct Case {
    const char* version;
    Numbers expected;
  };
  for (const Case& c : {Case{"1.2.3.4", {1, 2, 3, 4}}, Case{"1.97.0.3", {1, 97, 0, 3}}, Case{"1..2.", {1, 2}},
                        Case{".5", {5}}, Case{"", {}}, Case{"...", {}}, Case{"2.0b.x", {2, 0, 0}},
                        Case{" 3. 4", {3, 4}}, Case{"10.-1", {10, -1}}}) {
    EXPECT_EQ(SplitVersion(std::string(c.version)), c.expected) << c.version;
    const std::string narrow(c.version);
    EXPECT_EQ(SplitVersion(std::wstring(narrow.begin(), narrow.end())), c.expected) << c.version;
  }
}

}  // namespace
}  // namespace ferncrest
