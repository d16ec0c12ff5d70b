#include "util/core/windows_version_class.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(WindowsVersionClass, ReportedNumbersMapToTheirGeneration) {
  struct Case {
    uint32_t major, minor, servicePack, trueMajor;
    int expected;
    const char* what;
  } const cases[] = {
      {5, 1, 3, 0, kWindowsXp, "Windows XP SP3"},
      {5, 1, 0, 0, kWindowsXp, "Windows XP RTM"},
      {5, 2, 2, 0, kWindowsOther, "Windows Server 2003 / XP x64"},
      {5, 0, 4, 0, kWindowsOther, "Windows 2000"},
      {6, 0, 2, 0, kWindowsVista, "Vista SP2"},
      {6, 1, 0, 0, kWindows7, "Windows 7 without service pack"},
      {6, 1, 1, 0, kWindows7Sp1, "Windows 7 SP1"},
      {6, 2, 0, 6, kWindows8, "Windows 8"},
      {6, 2, 0, 0, kWindows8, "6.2 without RtlGetNtVersionNumbers"},
      {6, 3, 0, 6, kWindows8, "Windows 8.1 with a manifest entry"},
      {6, 2, 0, 10, kWindows10, "Windows 10 or 11 reporting 6.2"},
      {10, 0, 0, 10, kWindowsOther, "10.0 reported directly"},
      {4, 0, 6, 0, kWindowsOther, "NT 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowsVersionClassFor(c.major, c.minor, c.servicePack, c.trueMajor), c.expected) << c.what;
}

}  // namespace
}  // namespace ferncrest
