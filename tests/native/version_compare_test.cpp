#include "download/core/version_compare.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(VersionNotOlder, ComparesEachPartOnItsOwn) {
  struct Case {
    const char* a;
    const char* b;
    bool notOlder;
  } cases[] = {
      {"2.1.0.8", "2.1.0.8", true},
      {"2.1.0.9", "2.1.0.8", true},
      {"2.1.0.7", "2.1.0.8", false},
      {"3.0.0.0", "2.1.0.8", false},  // 0 < 1: parts are not read as one number
      {"2.0", "1.5", false},
      {"10.2", "9.1", true},
      {"2..1", "2.1", true},          // empty pieces are dropped
      {"3.7", "3.7.0.0", true},       // missing parts count as 0
      {"3.7.0.0", "3.7", true},
      {"3.7", "3.7.0.1", false},
      {"3.7.0.1", "3.7", true},
      {"", "1.0", false},
      {"1.0", "", false},
      {"...", "...", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionNotOlder(c.a, c.b), c.notOlder) << c.a << " against " << c.b;
  }
}

}  // namespace
}  // namespace ferncrest
