#include "util/system_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwctype>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ferncrest {
namespace {

using ::testing::PrintToString;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The two test prefixes: 64-bit Wine reports Windows 7 SP1 under WOW64, the
// 32-bit one is set to Windows XP. Which one we are in shows in whether a
// WOW64 system folder exists.
bool RunningUnderWow64() {
  wchar_t folder[MAX_PATH + 1] = {};
  return GetSystemWow64DirectoryW(folder, MAX_PATH) > 0;
}

TEST(WindowsVersion, ClassAndBitnessMatchThePrefix) {
  if (RunningUnderWow64()) {
    EXPECT_EQ(GetWindowsVersionClass(), kWindows7Sp1);
    EXPECT_TRUE(Is64BitWindows());
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
  } else {
    EXPECT_EQ(GetWindowsVersionClass(), kWindowsXp);
    EXPECT_FALSE(Is64BitWindows());
  }
  EXPECT_EQ(GetWindowsVersionClass(), GetWindowsVersionClass());
}

TEST(WindowsVersion, NtVersionNumbersAgreeWithTheReportedVersion) {
  OSVERSIONINFOW reported = {};
  reported.dwOSVersionInfoSize = sizeof reported;
  ASSERT_TRUE(GetVersionExW(&reported));
  uint32_t major = 0, minor = 0, build = 0;
  GetNtVersionNumbers(major, minor, build);
  EXPECT_EQ(major, reported.dwMajorVersion);
  EXPECT_EQ(minor, reported.dwMinorVersion);
  EXPECT_EQ(build & 0xFFFF, reported.dwBuildNumber);  // the top bits flag a free or checked build
}

TEST(DisplayScale, UnscaledDisplayAtDefaultDpiIsOne) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, DESKTOPHORZRES), GetDeviceCaps(screen, HORZRES));
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96) << "the test prefix runs at 96 dpi";
  EXPECT_NEAR(GetDisplayScale(screen), 1.0, 1e-9);
  ReleaseDC(nullptr, screen);
}

TEST(DisplayScale, DeviceWithoutWidthGivesAFiniteFactor) {
  const double scale = GetDisplayScale(nullptr);
  EXPECT_TRUE(std::isfinite(scale)) << scale;
}

// child.exe started by this process, ended when the test is done.
class RunningChild {
 public:
  RunningChild() {
    const std::wstring exe = testing::FixturePath(L"child.exe");
    std::wstring commandLine = L"\"" + exe + L"\" sleep 2000";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
      CloseHandle(info_.hThread);
      info_.hThread = nullptr;
    }
  }
  ~RunningChild() {
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hProcess);
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  bool started() const { return info_.hProcess != nullptr; }
  DWORD id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_ = {};
};

// Reading another process's module list needs its loader to have run: wait
// for that, for at most two seconds.
bool ImagePathSoon(bool (*read)(DWORD, std::wstring&), DWORD processId, std::wstring& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (read(processId, path)) return true;
    Sleep(20);
  }
  return false;
}

TEST(ProcessInfo, ChildReportsThisProcessAsParentAndItsOwnImage) {
  RunningChild child;
  ASSERT_TRUE(child.started());

  DWORD parent = 0;
  ASSERT_TRUE(GetParentProcessId(child.id(), parent));
  EXPECT_EQ(parent, GetCurrentProcessId());

  const std::wstring expected = Lower(testing::FixturePath(L"child.exe"));
  struct Reader {
    const char* name;
    bool (*read)(DWORD, std::wstring&);
  } const readers[] = {
      {"GetProcessImagePath", &GetProcessImagePath},
      {"GetProcessImagePathByModuleName", &GetProcessImagePathByModuleName},
  };
  for (const Reader& reader : readers) {
    std::wstring path;
    ASSERT_TRUE(ImagePathSoon(reader.read, child.id(), path)) << reader.name;
    EXPECT_EQ(Lower(path), expected) << reader.name;
  }
}

TEST(ProcessInfo, OwnImagePathIsTheModulePath) {
  wchar_t module[MAX_PATH + 1] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  std::wstring path;
  ASSERT_TRUE(GetProcessImagePath(GetCurrentProcessId(), path));
  EXPECT_EQ(Lower(path), Lower(module));
}

TEST(ProcessInfo, UnknownProcessIdFails) {
  // Process ids are multiples of four: this one is never in use.
  const DWORD unknown = 0xFFFFFFF1;
  DWORD parent = 1234;
  EXPECT_FALSE(GetParentProcessId(unknown, parent));
  EXPECT_EQ(parent, 1234u);
  std::wstring path = L"unchanged";
  EXPECT_FALSE(GetProcessImagePath(unknown, path));
  EXPECT_FALSE(GetProcessImagePathByModuleName(unknown, path));
  EXPECT_EQ(path, L"unchanged");
}

TEST(ProcessInfo, ListRunningBrowsersKeepsOnlyNamesThatPassTheTest) {
  RunningChild child;
  ASSERT_TRUE(child.started());

  std::map<DWORD, std::wstring> found;
  ASSERT_TRUE(ListRunningBrowsers([](const std::wstring& name) { return Lower(name) == L"child.exe"; }, found));
  ASSERT_EQ(found.count(child.id()), 1u);
  EXPECT_EQ(Lower(found[child.id()]), L"child.exe");
  for (const auto& entry : found) EXPECT_EQ(Lower(entry.second), L"child.exe");

  std::map<DWORD, std::wstring> none;
  EXPECT_TRUE(ListRunningBrowsers([](const std::wstring&) { return false; }, none));
  EXPECT_TRUE(none.empty());
}

// A registry key made for one test, removed with its values afterwards.
class TestKey {
 public:
  TestKey(HKEY root, const std::wstring& subkey, bool view64)
      : root_(root), subkey_(subkey), view_(view64 ? KEY_WOW64_64KEY : 0) {
    DWORD disposition = 0;
    RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key_, &disposition);
  }
  ~TestKey() {
    if (!key_) return;
    RegCloseKey(key_);
    // RegDeleteKeyExW picks the view; Windows XP has only RegDeleteKeyW.
    using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    const auto deleteEx = reinterpret_cast<RegDeleteKeyExFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
    if (deleteEx)
      deleteEx(root_, subkey_.c_str(), view_, 0);
    else
      RegDeleteKeyW(root_, subkey_.c_str());
  }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  bool ok() const { return key_ != nullptr; }
  void SetString(const wchar_t* name, const std::wstring& value) {
    Set(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }

 private:
  HKEY root_;
  std::wstring subkey_;
  REGSAM view_;
  HKEY key_ = nullptr;
};

std::wstring UniqueName(const wchar_t* stem) {
  static int counter = 0;
  return std::wstring(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

TEST(RegistryRead, ReadsValuesAsTextWhateverTheirType) {
  const std::wstring subkey = L"Software\\" + UniqueName(L"FerncrestRegistryRead");
  TestKey key(HKEY_CURRENT_USER, subkey, false);
  ASSERT_TRUE(key.ok());
  key.SetString(L"Text", L"C:\\Program Files\\Ferncrest");
  const DWORD number = 0x00420041;  // "AB" when read as UTF-16
  key.Set(L"Number", REG_DWORD, &number, sizeof number);
  const std::wstring exactly260(260, L'x');  // 520 bytes, no terminator
  key.Set(L"Full", REG_BINARY, exactly260.data(), 520);
  const std::wstring tooLong(300, L'y');
  key.SetString(L"TooLong", tooLong);

  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, L"Text", false), L"C:\\Program Files\\Ferncrest");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, L"Number", false), L"AB");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, L"Full", false), exactly260);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, L"TooLong", false), L"");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, L"Missing", false), L"");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey + L"\\NoSuchKey", L"Text", false), L"");
}

TEST(RegistryRead, SixtyFourBitFlagReadsTheSixtyFourBitView) {
  const std::wstring subkey = L"SOFTWARE\\" + UniqueName(L"FerncrestRegistryView");
  TestKey view32(HKEY_LOCAL_MACHINE, subkey, false);
  ASSERT_TRUE(view32.ok());
  view32.SetString(L"Where", L"32");
  if (!Is64BitWindows()) {
    // One registry: the flag changes nothing.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, subkey, L"Where", true), L"32");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, subkey, L"Where", false), L"32");
    return;
  }
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, subkey, L"Where", true), L"");
  TestKey view64(HKEY_LOCAL_MACHINE, subkey, true);
  ASSERT_TRUE(view64.ok());
  view64.SetString(L"Where", L"64");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, subkey, L"Where", true), L"64");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, subkey, L"Where", false), L"32");
}

TEST(FindInstallLocation, InstallLocationFirstThenTheFolderOfDisplayIcon) {
  struct Value {
    HKEY root;
    const wchar_t* name;
    const wchar_t* data;
  };
  struct Case {
    const char* what;
    std::vector<Value> values;
    bool found;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {"user's location before the machine's",
       {{HKEY_CURRENT_USER, L"InstallLocation", L"C:\\User"}, {HKEY_LOCAL_MACHINE, L"InstallLocation", L"C:\\Machine"}},
       true,
       L"C:\\User"},
      {"machine location alone",
       {{HKEY_LOCAL_MACHINE, L"InstallLocation", L"D:\\Apps\\Tool\\"}},
       true,
       L"D:\\Apps\\Tool\\"},
      {"any location before any icon",
       {{HKEY_CURRENT_USER, L"DisplayIcon", L"C:\\Icon\\app.exe"},
        {HKEY_LOCAL_MACHINE, L"InstallLocation", L"C:\\Machine"}},
       true,
       L"C:\\Machine"},
      {"icon alone gives its folder without the backslash",
       {{HKEY_LOCAL_MACHINE, L"DisplayIcon", L"C:\\Program Files\\Tool\\tool.exe"}},
       true,
       L"C:\\Program Files\\Tool"},
      {"user's icon before the machine's",
       {{HKEY_CURRENT_USER, L"DisplayIcon", L"C:\\A\\a.exe"}, {HKEY_LOCAL_MACHINE, L"DisplayIcon", L"C:\\B\\b.exe"}},
       true,
       L"C:\\A"},
      {"icon without a backslash is the folder itself",
       {{HKEY_CURRENT_USER, L"DisplayIcon", L"tool.exe"}},
       true,
       L"tool.exe"},
      {"empty values are skipped",
       {{HKEY_CURRENT_USER, L"InstallLocation", L""}, {HKEY_LOCAL_MACHINE, L"DisplayIcon", L"C:\\X\\y.exe,0"}},
       true,
       L"C:\\X"},
      {"entry without either value", {{HKEY_CURRENT_USER, L"DisplayName", L"Tool"}}, false, L"untouched"},
  };
  const bool view64 = Is64BitWindows();
  for (const Case& c : cases) {
    const std::wstring entry = UniqueName(L"FerncrestInstallLocation");
    const std::wstring subkey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry;
    TestKey user(HKEY_CURRENT_USER, subkey, view64);
    TestKey machine(HKEY_LOCAL_MACHINE, subkey, view64);
    ASSERT_TRUE(user.ok() && machine.ok()) << c.what;
    for (const Value& v : c.values) (v.root == HKEY_CURRENT_USER ? user : machine).SetString(v.name, v.data);

    std::wstring folder = L"untouched";
    EXPECT_EQ(FindInstallLocation(entry, folder), c.found) << c.what;
    EXPECT_EQ(folder, c.folder) << c.what;
  }
  std::wstring folder;
  EXPECT_FALSE(FindInstallLocation(UniqueName(L"FerncrestNoSuchEntry"), folder));
}

TEST(FindInstallLocation, ReadsTheSixtyFourBitViewOnSixtyFourBitWindows) {
  if (!Is64BitWindows()) GTEST_SKIP() << "one registry view on 32-bit Windows";
  const std::wstring entry = UniqueName(L"FerncrestInstallLocation32");
  const std::wstring subkey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry;
  TestKey only32(HKEY_LOCAL_MACHINE, subkey, false);
  ASSERT_TRUE(only32.ok());
  only32.SetString(L"InstallLocation", L"C:\\Only32");
  std::wstring folder;
  EXPECT_FALSE(FindInstallLocation(entry, folder)) << PrintToString(folder);
}

}  // namespace
}  // namespace ferncrest
