#include "download/download_context.h"

#include <windows.h>

#include "download/install_settings.h"
#include "platform/logger_server.h"
#include "service/app_info.h"
#include "service/pkg_info.h"
#include "settings.h"
#include "util/folders.h"
#include "util/path.h"
#include "util/windows_version.h"

namespace ferncrest {
namespace {

}  // namespace

DownloadContext DownloadContext::FromProgram() {
  DownloadContext context;
  context.package = CPkgInfo::GetInstance();
  context.appInfo = CAppInfo::GetInstance();
  context.settings = &InstallSettings::GetInstance();
  context.logger = CLoggerServer::GetInstance();
  const std::wstring cache = CacheFolder();
  if (!cache.empty()) context.packageFolder = cache + L"FERNCREST\\";
  context.programPath = OwnModulePath();
  context.windowsXp = GetWindowsVersionClass() == kWindowsXp;
  context.defaultUrl = settings::kDefaultDownloadUrl;
  context.xpUrl = settings::kXpDownloadUrl;
  for (const char* const* host = settings::kProbeHosts; *host; ++host) context.probeHosts.push_back(*host);
  context.publishers = PublisherPolicy::FromSettings();
  return context;
}

}  // namespace ferncrest
