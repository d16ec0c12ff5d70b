#include "download/core/package_file_name.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(SafePackageFileName, KeepsOnlyAPlainLastComponent) {
  struct Case {
    const wchar_t* offered;
    const wchar_t* taken;
  } cases[] = {
      {L"pkg.exe", L"pkg.exe"},
      {L"ferncrest_setup 2.1.exe", L"ferncrest_setup 2.1.exe"},
      {L"..\\..\\evil.exe", L"evil.exe"},          // only the last component
      {L"/etc/evil.exe", L"evil.exe"},
      {L"C:\\Windows\\evil.exe", L"evil.exe"},
      {L"\u5b89\u88c5\u5668.exe", L"\u5b89\u88c5\u5668.exe"},  // a Chinese name is a fine name
      {L"", L""},
      {L"..", L""},
      {L".", L""},
      {L"dir\\", L""},
      {L"C:evil.exe", L""},                        // drive-relative
      {L"pkg.exe:stream", L""},                    // a stream of another file
      {L"pkg\x01.exe", L""},
      {L"pkg?.exe", L""},
      {L"pkg.exe.", L""},
      {L"pkg.exe ", L""},
      {L"CON", L""},
      {L"nul.exe", L""},
      {L"com1.txt", L""},
      {L"LPT9", L""},
      {L"com0.exe", L"com0.exe"},
      {L"console.exe", L"console.exe"},
      {L"config.ini", L""},
      {L"CONFIG.INI", L""},
      {L"sub\\config.ini", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafePackageFileName(c.offered), std::wstring(c.taken))
        << ::testing::PrintToString(std::wstring(c.offered));
  }
  EXPECT_EQ(SafePackageFileName(std::wstring(256, L'a')), L"");
  EXPECT_EQ(SafePackageFileName(std::wstring(255, L'a')), std::wstring(255, L'a'));
}

}  // namespace
}  // namespace ferncrest
