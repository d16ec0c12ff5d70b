#include "util/core/zip_entry_name.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(StaysInsideFolder, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    const wchar_t* name;
    bool inside;
  } cases[] = {
      {L"Kvt.dll", true},
      {L"skin\\images\\bg.png", true},
      {L"skin/images/bg.png", true},
      {L"a..b\\c", true},  // dots inside a name are fine
      {L".\\a", true},
      {L"..a\\b", true},
      {L"a\\", true},      // a folder entry: refused later for its empty data
      {L"", false},
      {L"\\Windows\\evil.dll", false},
      {L"/evil.dll", false},
      {L"C:evil.dll", false},
      {L"a.dll:stream", false},
      {L"..\\evil.dll", false},
      {L"../evil.dll", false},
      {L"a\\..\\..\\evil.dll", false},
      {L"a\\..", false},
      {L".. \\evil.dll", false},  // Windows trims the blank
      {L"...\\evil.dll", false},
      {L". .\\evil.dll", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StaysInsideFolder(c.name), c.inside) << ::testing::PrintToString(std::wstring(c.name));
  }
}

}  // namespace
}  // namespace ferncrest
