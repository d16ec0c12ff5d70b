#include "service/app_info.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/test_support.h"

namespace ferncrest {
namespace {

using testing::FixturePath;
using testing::ScratchDir;

// An uninstall entry of our own under HKEY_LOCAL_MACHINE in the 32-bit view
// (the one CAppInfo reads), or under ROOT with the same name as another
// entry; removed afterwards. The product's real entry is left alone: other
// suites may look at it at the same time.
class UninstallEntry {
 public:
  UninstallEntry() {
    static int counter = 0;
    key_ = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{FerncrestAppInfoTest-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"}_is1";
  }
  UninstallEntry(HKEY root, const std::wstring& key) : root_(root), key_(key) {}
  ~UninstallEntry() { RegDeleteKeyW(root_, key_.c_str()); }
  UninstallEntry(const UninstallEntry&) = delete;
  UninstallEntry& operator=(const UninstallEntry&) = delete;

  const std::wstring& key() const { return key_; }

  bool SetDisplayIcon(const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const LONG set = RegSetValueExW(key, L"DisplayIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // What the product's setup program writes beside it, which CAppInfo ignores.
    const std::wstring version = L"0.0.0.0";
    RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
  }

 private:
  HKEY root_ = HKEY_LOCAL_MACHINE;
  std::wstring key_;
};

std::wstring CopyFixture(const ScratchDir& dir, const wchar_t* name) {
  const std::wstring target = dir / name;
  return CopyFileW(FixturePath(name).c_str(), target.c_str(), FALSE) ? target : std::wstring();
}

TEST(AppInfo, NoUninstallEntryMeansNotInstalled) {
  UninstallEntry entry;
  CAppInfo info(entry.key());
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.GetInstalledExePath(), L"");
  EXPECT_EQ(info.GetInstalledVersion(), L"");
}

TEST(AppInfo, InstalledProductComesFromDisplayIcon) {
  ScratchDir dir;
  const std::wstring product = CopyFixture(dir, L"product.exe");
  const std::wstring productZh = CopyFixture(dir, L"product_zh.exe");
  const std::wstring unversioned = CopyFixture(dir, L"child.exe");
  const std::wstring deleted = dir / L"deleted.exe";
  ASSERT_FALSE(product.empty() || productZh.empty() || unversioned.empty());
  ASSERT_TRUE(CopyFileW(product.c_str(), deleted.c_str(), FALSE) && DeleteFileW(deleted.c_str()));

  struct Case {
    const char* what;
    std::wstring displayIcon;
    std::wstring path;
    std::wstring version;
  } const cases[] = {
      {"product with its version", product, product, L"1.2.3.4"},
      {"version of the first translation", productZh, productZh, L"9.8.7.6"},
      {"executable without a version resource", unversioned, unversioned, L""},
      {"deleted executable", deleted, L"", L""},
      {"icon index after a comma", product + L",0", L"", L""},
      {"quoted path", L"\"" + product + L"\"", L"", L""},
      {"empty value", L"", L"", L""},
  };
  for (const Case& c : cases) {
    UninstallEntry entry;
    ASSERT_TRUE(entry.SetDisplayIcon(c.displayIcon)) << c.what;
    CAppInfo info(entry.key());
    EXPECT_EQ(info.GetInstalledExePath(), c.path) << c.what;
    EXPECT_EQ(info.GetInstalledVersion(), c.version) << c.what;
  }
}

// The installed product is started elevated: its path comes from the
// machine's entry only, never from the current user's (which any program of
// the user can write).
TEST(AppInfo, TheUsersUninstallEntryNeverNamesTheProduct) {
  ScratchDir dir;
  const std::wstring product = CopyFixture(dir, L"product.exe");
  const std::wstring planted = CopyFixture(dir, L"product_zh.exe");
  ASSERT_FALSE(product.empty() || planted.empty());
  UninstallEntry machine;
  UninstallEntry user(HKEY_CURRENT_USER, machine.key());
  ASSERT_TRUE(user.SetDisplayIcon(planted));

  CAppInfo onlyUser(machine.key());
  EXPECT_EQ(onlyUser.GetInstalledExePath(), L"");

  ASSERT_TRUE(machine.SetDisplayIcon(product));
  CAppInfo both(machine.key());
  EXPECT_EQ(both.GetInstalledExePath(), product);
  EXPECT_EQ(both.GetInstalledVersion(), L"1.2.3.4");
}

TEST(AppInfo, RefreshReadsTheEntryAgain) {
  ScratchDir dir;
  const std::wstring product = CopyFixture(dir, L"product.exe");
  ASSERT_FALSE(product.empty());
  UninstallEntry entry;
  CAppInfo info(entry.key());
  ASSERT_EQ(info.GetInstalledExePath(), L"");

  ASSERT_TRUE(entry.SetDisplayIcon(product));
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.GetInstalledExePath(), product);
  EXPECT_EQ(info.GetInstalledVersion(), L"1.2.3.4");

  ASSERT_TRUE(DeleteFileW(product.c_str()));
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.GetInstalledExePath(), L"");
  EXPECT_EQ(info.GetInstalledVersion(), L"");
}

TEST(AppInfo, ProductVersionOfAFile) {
  UninstallEntry entry;
  CAppInfo info(entry.key());
  struct Case {
    const wchar_t* file;
    const wchar_t* version;
  } const cases[] = {
      {L"product.exe", L"1.2.3.4"},  // ProductVersion, not FileVersion 1.2.3.5
      {L"product_zh.exe", L"9.8.7.6"},
      {L"child.exe", L""},
      {L"no-such-file.exe", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(info.GetProductVersion(FixturePath(c.file)), c.version) << ::testing::PrintToString(std::wstring(c.file));
}

// An empty path means the running program itself: let the fixtures report
// what they read from themselves.
TEST(AppInfo, EmptyPathGivesTheRunningProgramsOwnVersion) {
  ScratchDir dir;
  for (const auto& [exe, version] : {std::pair<const wchar_t*, const char*>{L"product.exe", "1.2.3.4"},
                                     std::pair<const wchar_t*, const char*>{L"product_zh.exe", "9.8.7.6"}}) {
    const std::wstring out = dir / (std::wstring(exe) + L".txt");
    std::wstring commandLine = L"\"" + FixturePath(exe) + L"\" own-version \"" + out + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(FixturePath(exe).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    CloseHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(testing::ReadWholeFile(out), version);
  }
  // This test program carries no version resource.
  UninstallEntry entry;
  EXPECT_EQ(CAppInfo(entry.key()).GetProductVersion(L""), L"");
}

TEST(AppInfo, GetInstanceIsOneLastingInstance) {
  IAppInfo* first = CAppInfo::GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CAppInfo::GetInstance(), first);
  EXPECT_TRUE(first->Refresh());
}

}  // namespace
}  // namespace ferncrest
