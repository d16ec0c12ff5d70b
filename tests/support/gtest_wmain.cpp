// Entry point of every unit suite. The product links with -municode, so the
// suites start at wmain too.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
