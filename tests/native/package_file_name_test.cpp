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

TEST(ServerPackageFileName, TakesOnlyAPlainExecutableName) {
  struct Case {
    const wchar_t* offered;
    const wchar_t* taken;
  } cases[] = {
      {L"pkg.exe", L"pkg.exe"},
      {L"Setup.EXE", L"Setup.EXE"},
      {L"..\\..\\evil.exe", L"evil.exe"},
      {L"version.dll", L""},   // would be loaded by the setup program started beside it
      {L"dwmapi.DLL", L""},
      {L"x.bat", L""},
      {L"setup.exe.dll", L""},
      {L"setup.dll.exe", L"setup.dll.exe"},
      {L"setup", L""},
      {L".exe", L""},
      {L"exe", L""},
      {L"setup.exe:x", L""},
      {L"setup.exe.", L""},
      {L"nul.exe", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerPackageFileName(c.offered), std::wstring(c.taken))
        << ::testing::PrintToString(std::wstring(c.offered));
  }
}

}  // namespace
}  // namespace ferncrest

namespace ferncrest {
namespace {

TEST(FallbackPackageName, ProgramNameWithInstallAndVersion) {
  struct Case {
    const wchar_t* program;
    const wchar_t* version;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\Users\\a\\Downloads\\setup.exe", L"1.2.3", L"setup_install_v1.2.3.exe"},
      {L"C:\\dl\\setup_install.exe", L"", L"setup_install.exe"},
      {L"C:\\dl\\ferncrest_install_web.exe", L"2.1", L"ferncrest_install_web_v2.1.exe"},
      {L"C:\\dl\\a.exe.exe", L"", L"a_install.exe"},       // every occurrence of the extension goes
      {L"C:\\dl.x\\setup", L"", L"setup_install.exe"},     // a dot in a folder is no extension
      {L"C:/dl/setup.exe", L"3", L"setup_install_v3.exe"},
      {L"C:\\dl\\setup.exe", L"1/../../evil", L""},         // the gateway's text must not make a path
      {L"C:\\dl\\setup.exe", L"1:2", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(FallbackPackageName(c.program, c.version), c.name) << c.program;
}

TEST(ChannelPackageName, SecondPartNamesTheChannel) {
  struct Case {
    const wchar_t* version;
    const wchar_t* name;
  } cases[] = {
      {L"3.96.0.1", L"install_tengxun0.exe"}, {L"3.97.0.1", L"install_qihu3600.exe"},
      {L"3.98.0.1", L"install_jinshan0.exe"}, {L"3.99.0.1", L"install_huawei00.exe"},
      {L"3.7.0.1", L""},                      {L"3.97.0", L""},
      {L"3.97.0.1.5", L""},                   {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ChannelPackageName(c.version), c.name) << c.version;
}

}  // namespace
}  // namespace ferncrest
