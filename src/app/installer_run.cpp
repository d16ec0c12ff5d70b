#include "app/installer_run.h"

#include <winsock2.h>
#include <windows.h>
#include <ole2.h>

#include <memory>
#include <string>

#include "app/core/start_values.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "download/install_settings.h"
#include "net/network_settings.h"
#include "net/process_context.h"
#include "pages/install_flags.h"
#include "platform/logger_server.h"
#include "platform/process_reports.h"
#include "service/app_info.h"
#include "service/pkg_info.h"
#include "service/server_info.h"
#include "util/core/text_ops.h"
#include "util/core/utf8.h"
#include "util/file_stream.h"
#include "util/path.h"
#include "util/process_info.h"
#include "util/scoped_handle.h"

namespace ferncrest {

namespace {

// COM on the main thread, apartment-threaded: the shell's folder browser and
// some shell handlers need it.
class OleSession {
 public:
  OleSession() : ready_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleSession() {
    if (ready_) OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

 private:
  bool ready_;
};

// The program scales everything itself.
void DeclareDpiAware() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return;
  using SetAware = BOOL(WINAPI*)();
  if (auto set = reinterpret_cast<SetAware>(GetProcAddress(user32, "SetProcessDPIAware"))) set();
}

bool ProductUninstallEntryExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CAppInfo::kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string FileNameOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return WideToUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// The parent's image path goes to the settings file (the browser choice at
// the end starts it again); its file name into the start report.
std::string NoteParentProcess() {
  DWORD parent = 0;
  std::wstring image;
  if (!GetParentProcessId(GetCurrentProcessId(), parent) || !GetProcessImagePath(parent, image) || image.empty()) {
    return std::string();
  }
  InstallSettings::GetInstance().SetLaunchAppName(image);
  return FileNameOf(image);
}

// The installer's own download time; the file stays open for the whole run.
int32_t OwnDownloadSeconds(const std::wstring& modulePath, std::unique_ptr<CFileStream>& self) {
  try {
    self.reset(new CFileStream(modulePath, OpenRead | ShareDenyNone));
  } catch (...) {
    return 0;
  }
  int64_t created = 0, accessed = 0, written = 0;
  if (!self->GetFileTimes(&created, &accessed, &written)) return 0;
  return DownloadSeconds(created, written);
}

void RunMessageLoop() {
  MSG message;
  // -1 is an error, not a message: the loop ends rather than spinning.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void RunInstallation() {
  OleSession com;
  DeclareDpiAware();
  if (ProductUninstallEntryExists()) IsFirstInstall = 0;

  const std::wstring modulePath = OwnModulePath();
  StartFacts facts;
  facts.isFirstInstall = IsFirstInstall != 0;
  facts.packageBaseName = InstallerBaseName(WideToUtf8(modulePath));
  IAppInfo* app = CAppInfo::GetInstance();
  SetChannelCode(ChannelCode(facts.packageBaseName, app ? app->GetProductVersion(std::wstring()) : std::wstring()));

  InstallSettings::GetInstance().SetBeginTimestamp(FormatInt64Wide(UnixTimeNow()));
  facts.parentAppName = NoteParentProcess();
  std::unique_ptr<CFileStream> self;
  facts.downloadTime = OwnDownloadSeconds(modulePath, self);

  SendStartReport(*CLoggerServer::GetInstance(), facts);

  if (!CPkgInfo::GetInstance()) throw "Get package information error";
  if (!CServerInfo::GetInstance()) throw "Get server information error";

  MainWindow window;
  if (IsWindow(window.hwnd)) {
    ShowWindow(window.hwnd, SW_SHOW);
    UpdateWindow(window.hwnd);
  }
  RunMessageLoop();
}

}  // namespace

int RunInstaller() {
  bool first = true;
  ScopedHandle mutex(ClaimSingleInstance(first));
  if (!first) return 0;
  {
    ProcessContext process;
    try {
      RunInstallation();
    } catch (...) {
      // Every way out of the run ends with the quit report.
    }
    SendQuitReport(*CLoggerServer::GetInstance());
  }
  return 0;
}

}  // namespace ferncrest
