#include "app/main_window.h"

#include "app/core/install_root.h"
#include "app/core/single_instance_names.h"
#include "app/core/version_order.h"
#include "download/install_settings.h"
#include "pages/begin_view.h"
#include "pages/core/install_path.h"
#include "pages/custome_view.h"
#include "pages/install_flags.h"
#include "pages/install_page_interfaces.h"
#include "pages/page_messages.h"
#include "pages/reminder_view.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "service/app_info.h"
#include "service/gateway_request.h"
#include "service/pkg_info.h"
#include "service/wr_report_thread.h"
#include "ui/resource_mgr.h"
#include "util/path.h"

namespace ferncrest {

namespace {

constexpr uint32_t kPageWidth = 600, kPageHeight = 400;
constexpr uint32_t kReminderWidth = 400, kReminderHeight = 200;
// The package answer is waited for at most this many times this long.
constexpr int kPackageWaits = 40;
constexpr DWORD kPackageWaitMs = 50;

void ReleaseResources(IResourceMgr* resources) {
  if (resources) resources->Release();
}

}  // namespace

MainWindow::MainWindow(InstallerServices services)
    : IBaseWindow(kPageWidth, kPageHeight, nullptr, kMainWindowClass),
      services_(std::move(services)),
      resources_(nullptr, ReleaseResources) {
  resources_.reset(services_.createResources ? services_.createResources() : nullptr);
  if (!resources_) {
    services_.pages.messageBox(hwnd, L"软件加载必要运行组建失败", L"错误");
    throw "Create ResMgr error";
  }
  views_.resize(kPageCount);
  installedExePath_ = services_.appInfo ? services_.appInfo->GetInstalledExePath() : std::wstring();
  ChooseInstallPath();
  ShowPage(FirstPage());
}

MainWindow::~MainWindow() {
  reportThread_.reset();
  currentView_ = nullptr;
  reminder_ = nullptr;
  welcome_ = nullptr;
  custom_ = nullptr;
  for (std::unique_ptr<IBaseView>& view : views_) view.reset();
  views_.clear();
  resources_.reset();
}

void MainWindow::ChooseInstallPath() {
  const bool is64 = services_.is64BitWindows && services_.is64BitWindows();
  if (!installedExePath_.empty() && ReuseInstalledFolder(installedExePath_, is64)) {
    installPath_ = WithoutFinalSeparator(DirectoryPart(installedExePath_));
    if (!installPath_.empty()) return;
  }
  const uint64_t required = RequiredInstallBytes(services_.pages.installationSize());
  const std::wstring root = services_.defaultInstallRoot ? services_.defaultInstallRoot(required) : std::wstring();
  if (root.empty()) {
    services_.pages.messageBox(hwnd, L"磁盘空间不足，无法创建软件缓存", L"错误");
    throw "Get DefaultPath error";
  }
  installPath_ = InstallPathUnderRoot(root);
}

int MainWindow::FirstPage() {
  if (installedExePath_.empty() || !services_.package || !services_.appInfo) return kWelcomePage;
  for (int i = 0; i < kPackageWaits && services_.package->GetStatus() == kFetchPending; ++i) {
    services_.sleep(kPackageWaitMs);
  }
  // A copy at once: the answer's record may be replaced by another thread.
  const char* offered = services_.package->GetVersionCode();
  const std::string packageVersion = offered ? offered : "";
  if (packageVersion.empty()) return kWelcomePage;
  if (ComparePackageToInstalled(packageVersion, services_.appInfo->GetInstalledVersion()) > 0) return kWelcomePage;
  IsReinstall = 1;
  services_.pages.logger->ClearProperties();
  services_.pages.logger->TrackEvent(events::kReInstall);
  return kReminderPage;
}

bool MainWindow::HasRoom(const std::wstring& path) const {
  return HasRoomFor(RequiredInstallBytes(services_.pages.installationSize()), services_.pages.freeSpace(path));
}

bool MainWindow::ShowPage(int page) {
  if (page < 0 || page >= kPageCount) return false;
  if (page == currentPage_) return true;
  const int previous = currentPage_;
  if (page == kReminderPage) {
    Resize(kReminderWidth, kReminderHeight);
  } else if (previous == kReminderPage) {
    Resize(kPageWidth, kPageHeight);
  }
  uint8_t joinPlan = 1;
  ILoggerServer& logger = *services_.pages.logger;
  switch (page) {
    case kReminderPage:
      if (!reminder_) {
        views_[page].reset(reminder_ = new CReminderView(hwnd, resources_.get(), services_.pages));
      }
      reminder_->SetProductPath(installedExePath_);
      break;
    case kWelcomePage:
      if (!welcome_) views_[page].reset(welcome_ = new CBeginView(hwnd, resources_.get(), services_.pages));
      if (previous == kCustomPage) installPath_ = custom_->path();
      welcome_->SetEnoughSpace(HasRoom(installPath_));
      break;
    case kCustomPage:
      if (!custom_) views_[page].reset(custom_ = new CCustomeView(hwnd, resources_.get(), services_.pages));
      if (previous == kWelcomePage) {
        // The installed product's folder is shown as it is, whatever it is called.
        custom_->SetPath(installPath_, !installedExePath_.empty());
      }
      break;
    case kProgressPage: {
      if (previous == kCustomPage) installPath_ = custom_->path();
      if (custom_) joinPlan = custom_->joinPlan();
      logger.ClearProperties();
      logger.SetBoolProperty(events::prop::kChooseJoinPlan, joinPlan != 0);
      logger.TrackEvent(events::kJoinPlan);
      if (!joinPlan) logger.Shutdown();
      if (!HasRoom(installPath_)) {
        logger.ClearProperties();
        logger.SetStringProperty(events::prop::kErrorStatus, events::value::kDiskSpaceShort);
        logger.TrackEvent(events::kInstallPathError);
        services_.pages.messageBox(hwnd, L"软件安装路径的磁盘空间不足", L"路径错误");
        return false;
      }
      // Made only now: the page starts its work when it is made, and a
      // refused installation must not start any.
      if (!views_[page]) {
        IProgressPage* progress = services_.createProgressPage
                                      ? services_.createProgressPage(hwnd, resources_.get(), services_.pages)
                                      : nullptr;
        if (!progress) return false;
        views_[page].reset(progress);
      }
      static_cast<IProgressPage*>(views_[page].get())->StartInstall(installPath_, joinPlan);
      break;
    }
    case kFinishedPage:
      if (!views_[page]) {
        IFinishedPage* finished = services_.createFinishedPage
                                      ? services_.createFinishedPage(hwnd, resources_.get(), services_.pages)
                                      : nullptr;
        if (!finished) return false;
        views_[page].reset(finished);
      }
      CompleteInstallation(static_cast<IFinishedPage*>(views_[page].get()));
      break;
    default:
      return false;
  }
  currentPage_ = page;
  currentView_ = views_[page].get();
  // A page kept for later keeps its pictures, but not their copies at the
  // drawn size: they are made again if it shows again.
  if (previous >= 0 && views_[previous]) views_[previous]->DropDrawingCopies();
  // The new page must be drawn even when the window kept its size.
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

void MainWindow::CompleteInstallation(IFinishedPage* finished) {
  // Once per run: the finished page is entered only from a successful setup run.
  if (completed_) return;
  completed_ = true;
  Handover handover;
  if (services_.handover.settings) handover = WriteHandover(services_.handover, *services_.pages.logger);
  welcomeUrl_ = handover.welcomeUrl;
  // The setup program has just written the product's entry: read it again.
  if (services_.appInfo) {
    services_.appInfo->Refresh();
    installedExePath_ = services_.appInfo->GetInstalledExePath();
  }
  finished->SetProductPath(installedExePath_);
  if (handover.attribution && services_.startAttribution) reportThread_.reset(services_.startAttribution(this));
  // Handled after the finished page has become current.
  PostMessageW(hwnd, WM_OPEN_WELCOME, 0, 0);
}

void MainWindow::OpenWelcome() {
  // The finished page is drawn before the (slower) look for the user's browser.
  UpdateWindow(hwnd);
  if (welcomeUrl_.empty()) return;
  std::wstring starter;
  if (InstallSettings* settings = services_.handover.settings) {
    starter = settings->Value(HandoverKey::kLaunchAppName);
    settings->SetWelcomeUrl(welcomeUrl_);
  }
  if (services_.openWelcome) services_.openWelcome(welcomeUrl_, starter);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Nothing may unwind through the system's message dispatch.
  try {
    switch (message) {
      case WM_SHOW_PAGE:
        ShowPage(static_cast<int>(wParam));
        return 0;
      case WM_OPEN_WELCOME:
        OpenWelcome();
        return DefWindowProcW(hwnd, message, wParam, lParam);
      case WM_ERASEBKGND:
        return 0;
      case WM_CLOSE:
        if (currentPage_ == kProgressPage) return 0;
        break;
      case WM_DESTROY:
        // However the window goes, the run ends with it: nothing may stay
        // alive without a window, holding the single-instance mutex.
        PostQuitMessage(0);
        break;
      default:
        break;
    }
    if (currentView_) return currentView_->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace ferncrest
