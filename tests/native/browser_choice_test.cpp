#include "system/core/browser_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ferncrest {
namespace {

const std::wstring kUrl = L"http://127.0.0.6/datarecovery-welcome?_channel=1&session_id=ab";
const std::wstring kQuotedUrl = L"\"" + kUrl + L"\"";
const std::wstring kChrome = L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::wstring k360se = L"C:\\360\\360se6\\Application\\360se.exe";
const std::wstring kFirefox = L"C:\\Program Files\\Mozilla Firefox\\firefox.exe";
const std::wstring kEdge = L"C:\\Windows\\SystemApps\\MicrosoftEdge.exe";
const std::wstring kLaunchWinApp = L"C:\\Windows\\System32\\LaunchWinApp.exe";
constexpr int64_t kFileTime = 1700000000;

RunningBrowser Running(uint32_t pid, const std::wstring& path, int64_t start = kFileTime - 60) {
  RunningBrowser b;
  b.processId = pid;
  b.exeName = path.substr(path.rfind(L'\\') + 1);
  b.listed = true;
  b.startKnown = true;
  b.startTime = start;
  b.imagePath = path;
  return b;
}

struct Machine {
  std::set<std::wstring> files = {kChrome, k360se, kFirefox, kEdge, kLaunchWinApp};
  std::map<std::wstring, std::wstring> locations;
  BrowserPicture picture;
  Machine() {
    picture.url = kUrl;
    picture.ownImagePath = L"C:\\Users\\u\\Downloads\\ferncrest_U1.exe";
    picture.fileTimeKnown = true;
    picture.fileTime = kFileTime;
  }
  BrowserPlan Choose() {
    picture.fileExists = [this](const std::wstring& p) { return files.count(p) > 0; };
    picture.installLocation = [this](const std::wstring& entry, std::wstring& folder) {
      auto it = locations.find(entry);
      if (it == locations.end()) return false;
      folder = it->second;
      return true;
    };
    return ChooseBrowser(picture);
  }
};

struct Expect {
  LaunchType type;
  std::wstring file;
  std::wstring parameters;
  int count;
  std::string names;
};

void Check(const BrowserPlan& plan, const Expect& e, const char* label) {
  EXPECT_FALSE(plan.refused) << label;
  EXPECT_EQ(plan.type, e.type) << label;
  EXPECT_EQ(plan.file, e.file) << label;
  EXPECT_EQ(plan.parameters, e.parameters) << label;
  EXPECT_EQ(plan.browserCount, e.count) << label;
  EXPECT_EQ(plan.browserNames, e.names) << label;
}

TEST(BrowserRank, TestsLongerNamesFirst) {
  struct Case {
    const wchar_t* name;
    int rank;
  };
  for (const Case& c : {Case{L"360chrome.exe", 1}, Case{L"360se.exe", 2}, Case{L"chrome.exe", 3},
                        Case{L"ChromeCore.exe", 4}, Case{L"MicrosoftEdge.exe", 5}, Case{L"iexplore.exe", 6},
                        Case{L"QQBrowser.exe", 7}, Case{L"SogouExplorer.exe", 8}, Case{L"firefox.exe", 9},
                        Case{L"liebao.exe", 10}, Case{L"UCBrowser.exe", 11}, Case{L"C:\\x\\360chrome.exe", 1},
                        Case{L"Chrome.exe", 99}, Case{L"notepad.exe", 99}, Case{L"browser_broker.exe", 99},
                        Case{L"", 99}}) {
    EXPECT_EQ(BrowserRank(c.name), c.rank) << c.name;
    EXPECT_EQ(IsKnownBrowser(c.name), c.rank != 99) << c.name;
  }
}

TEST(CommandExecutable, TakesTheQuotedPathOrTheFirstWord) {
  struct Case {
    const wchar_t* command;
    bool ok;
    const wchar_t* path;
  };
  for (const Case& c : {
           Case{L"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"", true,
                L"C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
           Case{L"C:\\x\\iexplore.exe %1", true, L"C:\\x\\iexplore.exe"},
           Case{L"\"C:\\a b c\\x.exe\"", true, L"C:\\a b c\\x.exe"},
           Case{L"  C:\\x\\y.exe   --a", true, L"C:\\x\\y.exe"},
           Case{L"\"C:\\a  b\\x.exe\" \"%1\"", true, L"C:\\a b\\x.exe"},
           Case{L"\"C:\\unterminated x.exe", true, L"C:\\unterminated x.exe"},
           Case{L"\"", false, L""},
           Case{L"", false, L""},
           Case{L"    ", false, L""},
       }) {
    std::wstring path;
    EXPECT_EQ(CommandExecutable(c.command, path), c.ok) << c.command;
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.command;
    }
  }
}

TEST(ChooseBrowser, FollowsTheRulesInOrder) {
  {
    Machine m;  // started by Chrome's own executable
    m.picture.starter = kChrome;
    m.picture.running = {Running(8, kFirefox)};
    Check(m.Choose(), {LaunchType::kStarter, kChrome, kQuotedUrl, 0, ""}, "starter chrome");
  }
  {
    Machine m;  // a starter with arguments after ".exe" is cut and used
    m.picture.starter = kChrome + L"\" --flag";
    Check(m.Choose(), {LaunchType::kStarter, kChrome, kQuotedUrl, 0, ""}, "starter cut");
  }
  {
    Machine m;  // ... but only when the cut file exists
    m.picture.starter = L"C:\\gone\\chrome.exe\" --flag";
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "starter cut missing");
  }
  {
    Machine m;  // a starter that no longer exists is not started
    m.picture.starter = L"C:\\gone\\chrome.exe";
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "starter missing");
  }
  {
    Machine m;  // a starter that is not a known browser
    m.picture.starter = L"C:\\Windows\\explorer.exe";
    m.files.insert(m.picture.starter);
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "starter explorer");
  }
  {
    Machine m;
    m.picture.starter = L"C:\\Windows\\System32\\browser_broker.exe";
    Check(m.Choose(), {LaunchType::kStarter, L"microsoft-edge:" + kUrl, L"", 0, ""}, "edge broker");
  }
  {
    Machine m;  // the 360 download folder with its uninstall entry
    m.picture.ownImagePath = L"D:\\360极速浏览器下载\\ferncrest.exe";
    m.locations[L"360Chrome"] = L"C:\\360Chrome\\Chrome\\Application";
    m.files.insert(L"C:\\360Chrome\\Chrome\\Application\\360chrome.exe");
    m.picture.running = {Running(8, kFirefox)};
    Check(m.Choose(), {LaunchType::kDownloadFolder, L"C:\\360Chrome\\Chrome\\Application\\360chrome.exe", kQuotedUrl, 0, ""},
          "download folder");
  }
  {
    Machine m;  // the folder already ends in a separator
    m.picture.ownImagePath = L"D:\\搜狗高速下载\\ferncrest.exe";
    m.locations[L"SogouExplorer"] = L"C:\\Sogou/";
    m.files.insert(L"C:\\Sogou/SogouExplorer.exe");
    Check(m.Choose(), {LaunchType::kDownloadFolder, L"C:\\Sogou/SogouExplorer.exe", kQuotedUrl, 0, ""}, "sogou");
  }
  {
    Machine m;  // no uninstall entry: the running browsers decide
    m.picture.ownImagePath = L"D:\\360安全浏览器下载\\ferncrest.exe";
    m.picture.running = {Running(8, kFirefox)};
    Check(m.Choose(), {LaunchType::kRunning, kFirefox, kQuotedUrl, 1, "firefox.exe "}, "folder without entry");
  }
  {
    Machine m;  // an entry whose browser is gone
    m.picture.ownImagePath = L"D:\\360安全浏览器下载\\ferncrest.exe";
    m.locations[L"360se6"] = L"C:\\stale";
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "stale entry");
  }
  {
    Machine m;  // the default browser is running
    m.picture.defaultPath = kChrome;
    m.picture.running = {Running(8, kChrome)};
    Check(m.Choose(), {LaunchType::kRunning, kChrome, kQuotedUrl, 1, "chrome.exe "}, "default running");
  }
  {
    Machine m;  // a default browser path that does not exist is not started
    m.picture.defaultPath = L"C:\\old\\chrome.exe";
    m.picture.running = {Running(8, kChrome)};
    Check(m.Choose(), {LaunchType::kRunning, kChrome, kQuotedUrl, 1, "chrome.exe "}, "default missing");
  }
  {
    Machine m;  // two Chrome processes and one 360se: each name counted once; 360se ranks better
    m.picture.running = {Running(8, kChrome), Running(12, kChrome), Running(16, k360se)};
    Check(m.Choose(), {LaunchType::kRunning, k360se, kQuotedUrl, 2, "chrome.exe 360se.exe "}, "two chrome");
  }
  {
    Machine m;  // a running Edge with the default command at LaunchWinApp.exe
    m.picture.defaultPath = kLaunchWinApp;
    m.picture.running = {Running(8, kEdge)};
    Check(m.Choose(), {LaunchType::kRunning, L"microsoft-edge:" + kUrl, L"", 1, "MicrosoftEdge.exe "}, "edge");
  }
  {
    Machine m;  // started after the installer's file was written, or in the same second
    m.picture.running = {Running(8, kChrome, kFileTime + 5), Running(12, kFirefox, kFileTime)};
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "started later");
  }
  {
    Machine m;  // suspended, not listed, start time unknown: all ignored
    RunningBrowser suspended = Running(8, kChrome);
    suspended.suspended = true;
    RunningBrowser unlisted = Running(12, kFirefox);
    unlisted.listed = false;
    RunningBrowser noStart = Running(16, k360se);
    noStart.startKnown = false;
    m.picture.defaultPath = kChrome;
    m.picture.running = {suspended, unlisted, noStart};
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "ignored");
  }
  {
    Machine m;  // the installer's own file time unknown: no running browser counts
    m.picture.fileTimeKnown = false;
    m.picture.running = {Running(8, kChrome)};
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "no file time");
  }
  {
    Machine m;  // nothing at all
    Check(m.Choose(), {LaunchType::kShell, kUrl, L"", 0, ""}, "nothing");
  }
  {
    Machine m;  // the first process of each rank is the candidate; the lowest rank wins
    const std::wstring chromeB = L"D:\\b\\chrome.exe";
    m.files.insert(chromeB);
    m.picture.running = {Running(8, kFirefox), Running(12, kChrome), Running(16, chromeB)};
    Check(m.Choose(), {LaunchType::kRunning, kChrome, kQuotedUrl, 2, "firefox.exe chrome.exe "}, "ranks");
  }
  {
    Machine m;  // a candidate whose image path is unreadable or gone: the next one is taken
    RunningBrowser noImage = Running(8, k360se);
    noImage.imagePath.clear();
    RunningBrowser gone = Running(12, L"C:\\gone\\chrome.exe");
    m.picture.running = {noImage, gone, Running(16, kFirefox)};
    Check(m.Choose(), {LaunchType::kRunning, kFirefox, kQuotedUrl, 3, "360se.exe chrome.exe firefox.exe "},
          "candidate missing");
  }
  {
    Machine m;  // 360chrome.exe is reported as itself, never also as chrome.exe
    const std::wstring c360 = L"C:\\360Chrome\\360chrome.exe";
    m.files.insert(c360);
    m.picture.running = {Running(8, c360), Running(12, c360)};
    Check(m.Choose(), {LaunchType::kRunning, c360, kQuotedUrl, 1, "360chrome.exe "}, "360chrome names");
  }
}

TEST(ChooseBrowser, RefusesAddressesOutsideTheRule) {
  for (const std::wstring& url :
       {std::wstring(L"javascript:alert(1)"), std::wstring(L"file:///C:/x.exe"), std::wstring(L"C:\\x.exe"),
        std::wstring(L"http://x/a b"), std::wstring(L"http://x/\" --load-extension=x"), std::wstring(L"http://x/'"),
        std::wstring(L"microsoft-edge:http://x/"), std::wstring(L"https://"), std::wstring(L""),
        std::wstring(L"http://x/a\0b", 12), L"http://x/" + std::wstring(3000, L'a'), std::wstring(L"http://x/\x3000")}) {
    Machine m;
    m.picture.url = url;
    m.picture.starter = kChrome;
    const BrowserPlan plan = m.Choose();
    EXPECT_TRUE(plan.refused) << url.size();
    EXPECT_EQ(plan.file, L"") << url.size();
  }
}

}  // namespace
}  // namespace ferncrest
