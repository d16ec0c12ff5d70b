#include "app/installer_services.h"

#include "app/default_install_root.h"
#include "platform/logger_server.h"
#include "service/app_info.h"
#include "service/pkg_info.h"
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
  // The installation pages are built and tested on their own; the program
  // takes them once the completion step (handover keys, welcome address) is
  // in place. Until then the install button stops after its checks.
  services.createProgressPage = nullptr;
  services.createFinishedPage = nullptr;
  return services;
}

}  // namespace ferncrest
