#include "pages/progress_dialogs.h"

#include "kvt/address_rule.h"
#include "pages/page_messages.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "ui/button_resource.h"
#include "util/core/utf8.h"

namespace ferncrest {

const wchar_t kErrorDialogClass[] = L"ProgressChildCloseWnd";
const wchar_t kDownloadReminderClass[] = L"ProgressDReminderWnd";
const wchar_t kInstallReminderClass[] = L"ProgressIReminderWnd";

namespace {

DialogLook FailureLook(const wchar_t* heading, const wchar_t* hint) {
  DialogLook look;
  look.iconPicture = L"error_icon.png";
  look.heading = heading;
  look.hint = hint;
  return look;
}

DialogLook ErrorLook() {
  DialogLook look = FailureLook(L"网络异常", L"检测到网络异常，必要组件无法加载，请检查网络后重试。");
  look.titleBorderColor = 0xFFC0C0C0;
  look.firstLabel = L"立即重试";
  look.firstStyle = DialogButtonStyle::kBorderedGrey;
  look.secondLabel = L"稍后重试";
  return look;
}

DialogLook DownloadReminderLook() {
  DialogLook look = FailureLook(L"网络异常",
                                L"您的网络环境存在网络异常，需要手动下载软件必要组件，请点击“确认”开始下载。");
  look.firstLabel = L"确认";
  look.firstStyle = DialogButtonStyle::kGrey;
  look.secondLabel = L"取消";
  return look;
}

DialogLook InstallReminderLook() {
  DialogLook look = FailureLook(
      L"配置环境异常", L"检测到配置环境存在一些问题，不过不用担心，已为您准备好安装包可供安装，是否确认手动安装？");
  look.firstLabel = L"确认";
  look.firstStyle = DialogButtonStyle::kBorderedGrey;
  look.secondLabel = L"取消";
  return look;
}

void Report(ILoggerServer* logger, const char* window, const char* action) {
  if (logger) logger->ReportAction(window, action, "");
}

}  // namespace

ErrorView::ErrorView(HWND host, IResourceMgr* skin, ILoggerServer* logger) : CDialogView(host, skin), logger_(logger) {
  parts = BuildDialogTemplate(*this, skin, ErrorLook());
}

void ErrorView::OnClick(IBaseResource& element) {
  namespace action = events::action;
  const char* window = mode == 1 ? action::kNetworkErrorMode1Window : action::kNetworkErrorOtherWindow;
  if (&element == parts.first) {
    Report(logger_, window, action::kDialogFirst);
    PostMessageW(hwnd, WM_RETRY_CHOSEN, 0, 0);
  } else if (&element == parts.second) {
    Report(logger_, window, action::kDialogSecond);
  }
}

ErrorWindow::ErrorWindow(HWND mainWindow, IResourceMgr* skin, ILoggerServer* logger)
    : CDialogWindow(mainWindow, kErrorDialogClass) {
  view = new ErrorView(hwnd, skin, logger);
}

DownloadReminderView::DownloadReminderView(HWND host, IResourceMgr* skin, const PageServices& services)
    : CDialogView(host, skin), services_(services) {
  parts = BuildDialogTemplate(*this, skin, DownloadReminderLook());
}

void DownloadReminderView::OnClick(IBaseResource& element) {
  namespace action = events::action;
  if (&element == parts.first) {
    Report(services_.logger, action::kManualDownloadWindow, action::kDialogFirst);
    if (downloadAddress.empty()) return;
    // Without the platform library the logger cannot open it: the shell
    // does, for an address that may be handed to it at all.
    const bool opened = services_.logger && services_.logger->OpenUrl(downloadAddress.c_str());
    if (!opened && kvt::IsOpenableAddress(downloadAddress.c_str()) && services_.openAddress) {
      services_.openAddress(Utf8ToWide(downloadAddress));
    }
  } else if (&element == parts.second) {
    Report(services_.logger, action::kManualDownloadWindow, action::kDialogSecond);
  }
}

void InstallReminderView::OnClick(IBaseResource& element) {
  namespace action = events::action;
  if (&element == parts.first) {
    Report(services_.logger, action::kManualInstallWindow, action::kDialogFirst);
    // The start checks the package's signature first and refuses a bad one.
    if (!setupPath.empty() && services_.startManualInstall) services_.startManualInstall(setupPath);
  } else if (&element == parts.second) {
    Report(services_.logger, action::kManualInstallWindow, action::kDialogSecond);
  }
}

DownloadReminderWindow::DownloadReminderWindow(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : CDialogWindow(mainWindow, kDownloadReminderClass) {
  view = new DownloadReminderView(hwnd, skin, services);
}

InstallReminderView::InstallReminderView(HWND host, IResourceMgr* skin, const PageServices& services)
    : CDialogView(host, skin), services_(services) {
  parts = BuildDialogTemplate(*this, skin, InstallReminderLook());
}

InstallReminderWindow::InstallReminderWindow(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : CDialogWindow(mainWindow, kInstallReminderClass) {
  view = new InstallReminderView(hwnd, skin, services);
}

}  // namespace ferncrest
