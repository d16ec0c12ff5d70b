#include "system/core/browser_choice.h"

#include <map>

#include "kvt/address_rule.h"
#include "util/core/utf8.h"

namespace ferncrest {
namespace {

struct RankedName {
  const wchar_t* name;
  int rank;
};

// Test order matters: a longer name that contains a shorter one comes first.
constexpr RankedName kRanks[] = {
    {L"360chrome.exe", 1}, {L"360se.exe", 2},      {L"SogouExplorer.exe", 8}, {L"firefox.exe", 9},
    {L"chrome.exe", 3},    {L"ChromeCore.exe", 4}, {L"iexplore.exe", 6},      {L"liebao.exe", 10},
    {L"QQBrowser.exe", 7}, {L"UCBrowser.exe", 11}, {L"MicrosoftEdge.exe", 5},
};

constexpr const char* kReportNames[] = {
    "360chrome.exe",  "360se.exe",         "chrome.exe",  "MicrosoftEdge.exe", "browser_broker.exe",
    "LaunchWinApp.exe", "QQBrowser.exe",   "SogouExplorer.exe", "firefox.exe", "liebao.exe",
    "iexplore.exe",   "ChromeCore.exe",    "UCBrowser.exe",
};

struct DownloadFolder {
  const wchar_t* folder;
  const wchar_t* entry;
  const wchar_t* exe;
};

constexpr DownloadFolder kDownloadFolders[] = {
    {L"360极速浏览器下载", L"360Chrome", L"360chrome.exe"},
    {L"360安全浏览器下载", L"360se6", L"360se.exe"},
    {L"搜狗高速下载", L"SogouExplorer", L"SogouExplorer.exe"},
};

constexpr int kUnknownRank = 99;

bool Contains(const std::wstring& text, const std::wstring& piece) { return text.find(piece) != std::wstring::npos; }

bool Exists(const BrowserPicture& picture, const std::wstring& path) {
  return !path.empty() && picture.fileExists && picture.fileExists(path);
}

std::wstring Quoted(const std::wstring& url) { return L"\"" + url + L"\""; }

// The starter as an executable: a path ending in ".exe" as it stands, else
// cut right after its first ".exe". Either way it must exist.
bool StarterExecutable(const BrowserPicture& picture, std::wstring& exe) {
  const std::wstring& starter = picture.starter;
  const std::wstring::size_type dot = starter.rfind(L'.');
  if (dot != std::wstring::npos && starter.compare(dot, std::wstring::npos, L".exe") == 0) {
    exe = starter;
  } else {
    const std::wstring::size_type first = starter.find(L".exe");
    exe = first == std::wstring::npos ? starter : starter.substr(0, first + 4);
  }
  return Exists(picture, exe);
}

std::wstring BrowserFolderExe(const std::wstring& folder, const wchar_t* exe) {
  const bool separated = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
  return folder + (separated ? L"" : L"\\") + exe;
}

}  // namespace

int BrowserRank(const std::wstring& name) {
  for (const RankedName& entry : kRanks) {
    if (Contains(name, entry.name)) return entry.rank;
  }
  return kUnknownRank;
}

bool IsKnownBrowser(const std::wstring& name) { return BrowserRank(name) != kUnknownRank; }

bool CommandExecutable(const std::wstring& command, std::wstring& path) {
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : command + L" ") {
    if (c == L' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.empty()) return false;
  std::wstring result;
  if (words[0][0] == L'"') {
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) result += L' ';
      result += words[i];
      // The opening quote alone does not close the path.
      if (words[i].back() == L'"' && (i > 0 || words[i].size() > 1)) break;
    }
    std::wstring unquoted;
    for (wchar_t c : result) {
      if (c != L'"') unquoted += c;
    }
    result = unquoted;
  } else {
    result = words[0];
  }
  if (result.empty()) return false;
  path = result;
  return true;
}

bool IsOpenableAddressText(const std::wstring& url) {
  if (url.empty() || url.find(L'\0') != std::wstring::npos) return false;
  const std::string utf8 = WideToUtf8(url);
  return !utf8.empty() && kvt::IsOpenableAddress(utf8.c_str());
}

BrowserPlan ChooseBrowser(const BrowserPicture& picture) {
  BrowserPlan plan;
  if (!IsOpenableAddressText(picture.url)) return plan;
  plan.refused = false;
  const std::wstring& url = picture.url;

  std::wstring starterExe;
  if (!picture.starter.empty() && IsKnownBrowser(picture.starter) && StarterExecutable(picture, starterExe)) {
    plan.type = LaunchType::kStarter;
    plan.file = starterExe;
    plan.parameters = Quoted(url);
    plan.fileIsAddress = false;
    return plan;
  }
  if (Contains(picture.starter, L"browser_broker.exe")) {
    plan.type = LaunchType::kStarter;
    plan.file = L"microsoft-edge:" + url;
    return plan;
  }

  for (const DownloadFolder& row : kDownloadFolders) {
    if (!Contains(picture.ownImagePath, row.folder)) continue;
    std::wstring folder;
    if (picture.installLocation && picture.installLocation(row.entry, folder) && !folder.empty()) {
      const std::wstring exe = BrowserFolderExe(folder, row.exe);
      if (Exists(picture, exe)) {
        plan.type = LaunchType::kDownloadFolder;
        plan.file = exe;
        plan.parameters = Quoted(url);
        plan.fileIsAddress = false;
        return plan;
      }
    }
    break;  // only the first folder that matches is looked up
  }

  bool chosen = false;
  std::map<int, const RunningBrowser*> candidates;
  bool reported[sizeof kReportNames / sizeof kReportNames[0]] = {};
  for (const RunningBrowser& browser : picture.running) {
    if (!browser.listed || browser.suspended) continue;
    if (!browser.startKnown || !picture.fileTimeKnown || browser.startTime >= picture.fileTime) continue;
    if (!chosen && !browser.exeName.empty()) {
      if (Contains(picture.defaultPath, browser.exeName) && Exists(picture, picture.defaultPath)) {
        plan.file = picture.defaultPath;
        plan.parameters = Quoted(url);
        plan.fileIsAddress = false;
        chosen = true;
      } else if (Contains(browser.exeName, L"MicrosoftEdge.exe") && Contains(picture.defaultPath, L"LaunchWinApp.exe")) {
        plan.file = L"microsoft-edge:" + url;
        plan.fileIsAddress = true;
        chosen = true;
      }
    }
    // A candidate must be a program that is there to start.
    if (Exists(picture, browser.imagePath)) candidates.insert({BrowserRank(browser.exeName), &browser});
    // Each process maps to the first report name its executable contains,
    // and each name is counted once.
    const std::string exe = WideToUtf8(browser.exeName);
    for (size_t i = 0; i < sizeof kReportNames / sizeof kReportNames[0]; ++i) {
      if (exe.find(kReportNames[i]) == std::string::npos) continue;
      if (!reported[i]) {
        reported[i] = true;
        plan.browserNames += std::string(kReportNames[i]) + " ";
        ++plan.browserCount;
      }
      break;
    }
  }
  if (chosen) {
    plan.type = LaunchType::kRunning;
  } else if (!candidates.empty()) {
    plan.type = LaunchType::kRunning;
    plan.file = candidates.begin()->second->imagePath;
    plan.parameters = Quoted(url);
    plan.fileIsAddress = false;
  } else {
    plan.type = LaunchType::kShell;
    plan.file = url;
  }
  return plan;
}

}  // namespace ferncrest
