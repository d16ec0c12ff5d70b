#include "system/browser_opening.h"

#include <windows.h>

#include <map>

#include "platform/event_catalogue.h"
#include "system/default_browser.h"
#include "system/proc_info.h"
#include "system/shell_open.h"
#include "util/core/utf8.h"
#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/path.h"
#include "util/process_info.h"
#include "util/registry_read.h"

namespace ferncrest {
namespace {

bool OwnFileTime(int64_t& lastWrite) {
  const std::wstring own = OwnModulePath();
  if (own.empty()) return false;
  try {
    CFileStream stream(own, OpenRead | ShareDenyNone);
    int64_t creation = 0, access = 0;
    return stream.GetFileTimes(&creation, &access, &lastWrite);
  } catch (...) {
    return false;
  }
}

}  // namespace

BrowserPicture TakeBrowserPicture(const std::wstring& url, const std::wstring& starter) {
  BrowserPicture picture;
  picture.url = url;
  picture.starter = starter;
  if (!GetDefaultBrowserPath(picture.defaultPath)) picture.defaultPath.clear();
  if (!GetProcessImagePath(GetCurrentProcessId(), picture.ownImagePath)) picture.ownImagePath.clear();
  picture.fileTimeKnown = OwnFileTime(picture.fileTime);
  picture.fileExists = [](const std::wstring& path) { return FileExists(path); };
  picture.installLocation = [](const std::wstring& entry, std::wstring& folder) {
    return FindInstallLocation(entry, folder);
  };

  std::map<DWORD, std::wstring> browsers;
  ListRunningBrowsers([](const std::wstring& name) { return IsKnownBrowser(name); }, browsers);
  if (browsers.empty()) return picture;
  // One snapshot of the process information serves every browser.
  cProcInfo info;
  const bool haveInfo = info.Refresh() == 0;
  for (const auto& entry : browsers) {
    RunningBrowser browser;
    browser.processId = entry.first;
    browser.exeName = entry.second;
    browser.listed = haveInfo && info.Find(entry.first, browser.suspended);
    browser.startKnown = GetProcessStartTime(entry.first, browser.startTime);
    if (!GetProcessImagePath(entry.first, browser.imagePath)) browser.imagePath.clear();
    picture.running.push_back(browser);
  }
  return picture;
}

int OpenUrlWithPicture(const BrowserPicture& picture, ILoggerServer& logger, const BrowserStarter& start) {
  try {
    const BrowserPlan plan = ChooseBrowser(picture);
    if (plan.refused) return -1;
    const BrowserStarter starter = start ? start : BrowserStarter(OpenAsUser);

    logger.ClearProperties();
    logger.SetIntProperty(events::prop::kLaunchAppType, static_cast<int>(plan.type));
    logger.SetIntProperty(events::prop::kBrowserNum, plan.browserCount);
    logger.SetStringProperty(events::prop::kBrowserName, plan.browserNames.c_str());
    logger.TrackEvent(events::kOpenUrl);

    if (!starter(plan.file, plan.parameters) && plan.type != LaunchType::kShell) {
      // The chosen browser would not start: the page still opens, with the
      // shell's own handler for the address.
      starter(picture.url, std::wstring());
    }
    return static_cast<int>(plan.type);
  } catch (...) {
    return -1;
  }
}

int OpenUrlInBrowser(const std::wstring& url, const std::wstring& starter, ILoggerServer& logger) {
  try {
    // Nothing about the machine is looked at for an address that may not be opened.
    if (!IsOpenableAddressText(url)) return -1;
    return OpenUrlWithPicture(TakeBrowserPicture(url, starter), logger);
  } catch (...) {
    return -1;
  }
}

int OpenUrlInBrowser(const std::wstring& url, const std::wstring& starter) {
  return OpenUrlInBrowser(url, starter, *CLoggerServer::GetInstance());
}

}  // namespace ferncrest
