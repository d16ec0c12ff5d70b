#include "system/browser_opening.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

#include "support/recording_logger.h"
#include "support/test_support.h"
#include "system/default_browser.h"
#include "util/core/utf8.h"
#include "util/registry_key.h"
#include "util/registry_read.h"
#include "util/windows_version.h"

namespace ferncrest {
namespace {

using testing::FixturePath;
using testing::ReadWholeFile;
using testing::RecordingLogger;
using testing::ScratchDir;

constexpr DWORD kBoundMs = 10000;
const std::wstring kUrl = L"http://127.0.0.6/datarecovery-welcome?_channel=12345678&_mid=ab&session_id=cd";

// The shell calls need COM on the calling thread, as on the window thread.
class BrowserOpening : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

// A stand-in browser under NAME in its own folder of SCRATCH.
std::wstring PlaceBrowser(const ScratchDir& scratch, const std::wstring& folder, const std::wstring& name) {
  const std::wstring dir = scratch / folder;
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring exe = dir + L"\\" + name;
  return CopyFileW(FixturePath(L"browser.exe").c_str(), exe.c_str(), FALSE) ? exe : std::wstring();
}

// The "argv=" lines of the browser's log, once it has written it.
std::vector<std::string> BrowserArguments(const std::wstring& exe, DWORD boundMs = kBoundMs) {
  const std::wstring log = exe + L".log";
  const DWORD begin = GetTickCount();
  while (GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - begin < boundMs) Sleep(20);
  std::vector<std::string> args;
  const std::string text = ReadWholeFile(log);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, 5, "argv=") == 0) args.push_back(text.substr(start + 5, end - start - 5));
    start = end + 1;
  }
  return args;
}

bool Started(const std::wstring& exe) {
  return GetFileAttributesW((exe + L".log").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sets a string value for the test and puts the old state back afterwards.
class RegistryValue {
 public:
  RegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& value,
                REGSAM view = 0)
      : root_(root), subkey_(subkey), name_(name), view_(view) {
    RegistryKey probe;
    existed_ = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, probe.out()) == ERROR_SUCCESS;
    if (existed_) {
      DWORD size = 0;
      hadValue_ = RegQueryValueExW(probe.get(), name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
      old_ = ReadRegistryString(root, subkey, name, view != 0);
    }
    RegistryKey key;
    ok_ = RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.out(), nullptr) ==
              ERROR_SUCCESS &&
          RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~RegistryValue() {
    if (!existed_) {
      RegDeleteKeyW(root_, subkey_.c_str());
      return;
    }
    RegistryKey key;
    if (RegOpenKeyExW(root_, subkey_.c_str(), 0, KEY_SET_VALUE | view_, key.out()) != ERROR_SUCCESS) return;
    if (hadValue_) {
      RegSetValueExW(key.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(old_.c_str()),
                     static_cast<DWORD>((old_.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key.get(), name_.c_str());
    }
  }
  bool ok() const { return ok_; }

 private:
  HKEY root_;
  std::wstring subkey_, name_, old_;
  REGSAM view_;
  bool existed_ = false, hadValue_ = false, ok_ = false;
};

TEST_F(BrowserOpening, TheStartingBrowserGetsTheAddressAsOneArgument) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* suffix;  // what follows ".exe" in the recorded starter
  };
  for (const Case& c : {Case{L"Google Chrome", L""}, Case{L"Chrome 浏览器", L"\" --flag"}}) {
    ScratchDir scratch;
    const std::wstring chrome = PlaceBrowser(scratch, c.folder, L"chrome.exe");
    ASSERT_FALSE(chrome.empty());
    RecordingLogger logger;
    EXPECT_EQ(OpenUrlInBrowser(kUrl, chrome + c.suffix, logger), 1);
    EXPECT_EQ(BrowserArguments(chrome), std::vector<std::string>{WideToUtf8(kUrl)});
    EXPECT_EQ(logger.EventLines(),
              std::vector<std::string>{"vOpenUrl launch_app_type=1 browser_num=0 browser_name="});
  }
}

TEST_F(BrowserOpening, AnAddressOutsideTheRuleOpensNothing) {
  ScratchDir scratch;
  const std::wstring chrome = PlaceBrowser(scratch, L"b", L"chrome.exe");
  for (const std::wstring& url : {std::wstring(L"javascript:alert(1)"), std::wstring(L"file:///C:/x.exe"),
                                  std::wstring(L"http://x/a b"), std::wstring(L"http://x/\" --load-extension=C:\\x"),
                                  std::wstring(L"C:\\Windows\\notepad.exe"), std::wstring()}) {
    RecordingLogger logger;
    EXPECT_EQ(OpenUrlInBrowser(url, chrome, logger), -1) << WideToUtf8(url);
    EXPECT_TRUE(logger.EventLines().empty());
  }
  Sleep(300);
  EXPECT_FALSE(Started(chrome));
}

TEST_F(BrowserOpening, TheDownloadFolderNamesTheBrowserThroughItsUninstallEntry) {
  ScratchDir scratch;
  const std::wstring browser = PlaceBrowser(scratch, L"360Chrome", L"360chrome.exe");
  ASSERT_FALSE(browser.empty());
  RegistryValue entry(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\360Chrome",
                      L"InstallLocation", scratch / L"360Chrome", Is64BitWindows() ? KEY_WOW64_64KEY : 0);
  ASSERT_TRUE(entry.ok());
  BrowserPicture picture = TakeBrowserPicture(kUrl, L"");
  picture.ownImagePath = L"C:\\users\\u\\360极速浏览器下载\\ferncrest_U1.exe";
  RecordingLogger logger;
  EXPECT_EQ(OpenUrlWithPicture(picture, logger), 3);
  EXPECT_EQ(BrowserArguments(browser), std::vector<std::string>{WideToUtf8(kUrl)});
  ASSERT_EQ(logger.Events().size(), 1u);
  EXPECT_EQ(logger.Events()[0].ints["launch_app_type"], 3);
}

TEST_F(BrowserOpening, ABrowserThatWillNotStartGivesWayToTheShell) {
  ScratchDir scratch;
  const std::wstring chrome = PlaceBrowser(scratch, L"b", L"chrome.exe");
  BrowserPicture picture = TakeBrowserPicture(kUrl, chrome);
  std::vector<std::pair<std::wstring, std::wstring>> calls;
  RecordingLogger logger;
  const int type = OpenUrlWithPicture(picture, logger, [&](const std::wstring& file, const std::wstring& params) {
    calls.emplace_back(file, params);
    return calls.size() > 1;
  });
  EXPECT_EQ(type, 1);
  EXPECT_EQ(calls, (std::vector<std::pair<std::wstring, std::wstring>>{{chrome, L"\"" + kUrl + L"\""},
                                                                       {kUrl, L""}}));
  EXPECT_EQ(logger.EventLines().size(), 1u);
}

TEST_F(BrowserOpening, DefaultBrowserComesFromTheShellsOpenCommand) {
  const std::wstring exe = L"C:\\Program Files\\Ferncrest Test Browser\\browser.exe";
  const std::wstring command = L"\"" + exe + L"\" -osint -url \"%1\"";
  if (GetWindowsVersionClass() == kWindowsXp) {
    RegistryValue open(HKEY_CLASSES_ROOT, L"htmlfile\\shell\\open\\command", L"", command);
    ASSERT_TRUE(open.ok());
    std::wstring path;
    ASSERT_TRUE(GetDefaultBrowserPath(path));
    EXPECT_EQ(path, exe);
  } else {
    RegistryValue open(HKEY_CLASSES_ROOT, L"FerncrestTest.HTML\\shell\\open\\command", L"", command);
    RegistryValue choice(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
                         L"ProgId", L"FerncrestTest.HTML");
    ASSERT_TRUE(open.ok() && choice.ok());
    std::wstring path;
    ASSERT_TRUE(GetDefaultBrowserPath(path));
    EXPECT_EQ(path, exe);
    EXPECT_EQ(DefaultBrowserCommand(), command);
  }
}

TEST_F(BrowserOpening, ThePictureShowsARunningBrowser) {
  ScratchDir scratch;
  const std::wstring dir = scratch / L"running";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring chrome = dir + L"\\chrome.exe";
  ASSERT_TRUE(CopyFileW(FixturePath(L"child.exe").c_str(), chrome.c_str(), FALSE));
  std::wstring line = L"\"" + chrome + L"\" sleep 5000";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(CreateProcessW(chrome.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const BrowserPicture picture = TakeBrowserPicture(kUrl, L"");
  TerminateProcess(info.hProcess, 0);
  WaitForSingleObject(info.hProcess, kBoundMs);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);

  const RunningBrowser* found = nullptr;
  for (const RunningBrowser& b : picture.running) {
    if (b.processId == info.dwProcessId) found = &b;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->exeName, L"chrome.exe");
  EXPECT_TRUE(found->listed);
  EXPECT_FALSE(found->suspended);
  EXPECT_TRUE(found->startKnown);
  EXPECT_LE(std::llabs(found->startTime - now), 30);
  EXPECT_EQ(_wcsicmp(found->imagePath.c_str(), chrome.c_str()), 0) << WideToUtf8(found->imagePath);
  EXPECT_TRUE(picture.fileTimeKnown);
  EXPECT_FALSE(picture.ownImagePath.empty());
  // Started after this program's file was written: not a browser to use.
  EXPECT_LT(picture.fileTime, found->startTime);
}

}  // namespace
}  // namespace ferncrest
