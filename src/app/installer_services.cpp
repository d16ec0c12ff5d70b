#include "app/installer_services.h"

#include "app/default_install_root.h"
#include "pages/finished_view.h"
#include "pages/progress_view.h"
#include "platform/logger_server.h"
#include "service/app_info.h"
#include "service/pkg_info.h"
#include "service/wr_report_thread.h"
#include "system/browser_opening.h"
#include "ui/resource_manager.h"
#include "util/windows_version.h"

namespace ferncrest {

InstallerServices InstallerServices::System() {
  InstallerServices services;
  services.pages = PageServices::System();
  services.appInfo = CAppInfo::GetInstance();
  services.package = CPkgInfo::GetInstance();
  services.sleep = [](DWORD ms) { Sleep(ms); };
  services.is64BitWindows = [] { return Is64BitWindows(); };
  services.defaultInstallRoot = [](uint64_t required) {
    return DefaultInstallRoot(*CLoggerServer::GetInstance(), required);
  };
  services.createResources = [] { return CreateResourceManager(); };
  services.createProgressPage = [](HWND window, IResourceMgr* skin, const PageServices& pages) -> IProgressPage* {
    return new CProgressView(window, skin, pages);
  };
  services.createFinishedPage = [](HWND window, IResourceMgr* skin, const PageServices& pages) -> IFinishedPage* {
    return new CFinishedView(window, skin, pages);
  };
  services.handover = HandoverSources::System();
  services.startAttribution = [](MainWindow* window) -> CWRReportThread* {
    return new CWRReportThread(window, WRReportSources::System());
  };
  services.openWelcome = [](const std::wstring& address, const std::wstring& starter) {
    OpenUrlInBrowser(address, starter);
  };
  return services;
}

}  // namespace ferncrest
