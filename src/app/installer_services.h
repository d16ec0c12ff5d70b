// What the main window needs from outside: the pages' services, the
// installed product's and the package's facts, the install root, the skin,
// and the pages that run and finish the installation. The program passes
// System(); tests pass their own, so the window can be driven without the
// gateway, the platform library, a modal box or the machine's volumes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/completion_handover.h"
#include "pages/page_services.h"

namespace ferncrest {

class IAppInfo;
class IPkgInfo;
class IResourceMgr;
class IProgressPage;
class IFinishedPage;
class MainWindow;
class CWRReportThread;

struct InstallerServices {
  PageServices pages;
  IAppInfo* appInfo = nullptr;
  IPkgInfo* package = nullptr;
  // The pause between two looks at the package answer at start-up.
  std::function<void(DWORD ms)> sleep;
  std::function<bool()> is64BitWindows;
  // The root for a new installation with room for REQUIRED bytes; empty
  // when there is none (reported by the function).
  std::function<std::wstring(uint64_t required)> defaultInstallRoot;
  // The skin; null when it cannot be had.
  std::function<IResourceMgr*()> createResources;
  // The progress and finished pages; null when they cannot be made.
  std::function<IProgressPage*(HWND, IResourceMgr*, const PageServices&)> createProgressPage;
  std::function<IFinishedPage*(HWND, IResourceMgr*, const PageServices&)> createFinishedPage;
  // The completion step: the handover's sources, the attribution report
  // (started for the window; null when it cannot be), and the welcome
  // address opened for the user (ADDRESS, the program that started the
  // installer).
  HandoverSources handover;
  std::function<CWRReportThread*(MainWindow*)> startAttribution;
  std::function<void(const std::wstring& address, const std::wstring& starter)> openWelcome;

  // The program's own: CAppInfo, CPkgInfo, Sleep, the system's volumes, the
  // skin from the program's resources, the real pages, the settings file,
  // CWRReportThread and the user's browser.
  static InstallerServices System();
};

}  // namespace ferncrest
