#include "pages/page_services.h"

#include <shellapi.h>
#include <shlobj.h>

#include "download/downloader.h"
#include "pages/setup_runner.h"
#include "platform/logger_server.h"
#include "settings.h"
#include "system/manual_install_run.h"
#include "service/pkg_info.h"
#include "system/shell_open.h"
#include "util/file_system.h"

namespace ferncrest {

namespace {

// The installed product may need the installer's rights, so it is started
// directly; web pages go through the user's own shell (OpenAddressAsUser).
void StartProgram(const std::wstring& program) {
  ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

FolderChoice BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path) {
  wchar_t name[MAX_PATH] = L"";
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = name;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE;
  // The new-style dialog needs COM on this thread; the program's start-up
  // initialises it.
  LPITEMIDLIST picked = SHBrowseForFolderW(&info);
  if (!picked) return FolderChoice::kCancelled;
  wchar_t folder[MAX_PATH] = L"";
  const bool got = SHGetPathFromIDListW(picked, folder) != FALSE;
  CoTaskMemFree(picked);
  if (!got) return FolderChoice::kNoPath;
  path = folder;
  return FolderChoice::kPicked;
}

class SystemSetupRunner : public ISetupRunner {
 public:
  SystemSetupRunner() : run_(*CLoggerServer::GetInstance()) {}
  SetupRun::State Start(const std::wstring& packagePath, const std::wstring& installPath, bool joinPlan) override {
    return run_.Start(packagePath, installPath, joinPlan);
  }
  SetupRun::State Poll() override { return run_.Poll(); }
  int ProgressPercent() const override { return run_.ProgressPercent(); }

 private:
  SetupRun run_;
};

}  // namespace

PageServices PageServices::System() {
  PageServices services;
  services.logger = CLoggerServer::GetInstance();
  services.installationSize = []() -> int64_t {
    // Without the package information the default size applies (0 counts
    // as that).
    IPkgInfo* info = CPkgInfo::GetInstance();
    return info ? info->GetInstallationSize() : 0;
  };
  services.freeSpace = [](const std::wstring& path) { return FreeSpace(path); };
  services.openAddress = [](const std::wstring& address) { OpenAddressAsUser(address); };
  services.startProgram = StartProgram;
  services.browseForFolder = BrowseForFolder;
  services.messageBox = [](HWND owner, const std::wstring& text, const std::wstring& caption) {
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK);
  };
  services.createDownloader = [] { return CreateDownloader(); };
  services.createSetupRunner = []() -> std::unique_ptr<ISetupRunner> { return std::make_unique<SystemSetupRunner>(); };
  services.startManualInstall = [](const std::wstring& package) { return StartManualInstall(package); };
  services.bannerHost = settings::kGatewayHost;
  return services;
}

}  // namespace ferncrest
