#include "app/core/version_order.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(ComparePackageToInstalled, FirstDifferingPartDecidesAndMissingPartsAreZero) {
  struct Case {
    const char* package;
    const wchar_t* installed;
    int order;
  };
  for (const Case& c : {
           Case{"2.0.1.5", L"2.0.1.5", 0},
           Case{"2.0.2.0", L"2.0.1.5", 1},
           Case{"1.9", L"2.0.1.5", -1},
           Case{"2.0", L"2.0.0.0", 0},
           Case{"2.0.0.0", L"2.0", 0},
           Case{"2.0.0.1", L"2.0", 1},
           Case{"2.0", L"2.0.0.1", -1},
           Case{"2.1.0.8", L"", 1},
           Case{"", L"1.2.3.4", -1},
           Case{"", L"", 0},
           Case{"2.01", L"2.1", 0},
           Case{"10.0", L"9.9.9.9", 1},
       })
    EXPECT_EQ(ComparePackageToInstalled(c.package, c.installed), c.order) << c.package;
}

}  // namespace
}  // namespace ferncrest
