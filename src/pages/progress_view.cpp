#include "pages/progress_view.h"

#include <algorithm>

#include "download/downloader.h"
#include "pages/modal_dialog.h"
#include "pages/page_messages.h"
#include "pages/page_styles.h"
#include "pages/progress_dialogs.h"
#include "pages/setup_runner.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/movie_resource.h"
#include "ui/progress_resource.h"
#include "ui/resource_mgr.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"
#include "util/core/text_ops.h"
#include "util/windows_version.h"

namespace ferncrest {

namespace {

constexpr int32_t kLayoutId = 6;
constexpr int32_t kSpacerId = 7;
constexpr int32_t kStatusId = 5;
constexpr UINT kTrayIconId = 0;
constexpr int kTrayIconResource = 102;
constexpr uint16_t kBannerPort = 80;
constexpr char kBannerPath[] = "/applicationService/app/installerConfig?appId=56426726";
constexpr wchar_t kStatusPrefix[] = L"正在安装，请不要关闭：";


StyleSet HideButtonStyles() {
  StyleSet set;
  const uint32_t text[4] = {0xCCFFFFFF, 0xA6FFFFFF, 0x91FFFFFF, 0xCCFFFFFF};
  for (int s = 0; s < 4; ++s) {
    set[s].textColor = text[s];
    set[s].backColor = 0x00FFFFFF;
    set[s].hAlign = kAlignFar;
    set[s].fontSize = 14;
  }
  return set;
}

// XP's shell knows only the record up to the balloon fields; a bigger one
// may be refused there.
DWORD TrayRecordSize() {
  uint32_t major = 0, minor = 0, build = 0;
  GetNtVersionNumbers(major, minor, build);
  return major < 6 ? NOTIFYICONDATAW_V2_SIZE : sizeof(NOTIFYICONDATAW);
}

}  // namespace

// Looks every 50 ms until told to stop; joined before the page lets go of
// anything a look uses.
class CProgressView::Poller : public CVelmorBasedThread {
 public:
  explicit Poller(CProgressView& owner) : owner_(owner), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    Start();
  }
  ~Poller() override {
    if (stop_) SetEvent(stop_);
    Join();
    if (stop_) CloseHandle(stop_);
  }
  int Run() override {
    if (!stop_) return 1;
    while (WaitForSingleObject(stop_, kTickMs) == WAIT_TIMEOUT) {
      try {
        owner_.Tick();
      } catch (...) {
        // A look that throws is a failed download; nothing may leave the thread.
        owner_.halted_ = true;
        owner_.Post(WM_DOWNLOAD_FAILED);
      }
    }
    return 0;
  }

 private:
  CProgressView& owner_;
  HANDLE stop_;
};

CProgressView::CProgressView(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : IProgressPage(mainWindow, skin), services_(services) {
  auto add = [this](auto* element) {
    AddElement(element);
    return element;
  };
  auto layout = [&](int orientation) { return add(new CLayoutResource(kLayoutId, orientation)); };
  auto spacer = [&]() { return add(new CSpacerResource(kSpacerId)); };

  CLayoutResource* root = layout(kLayoutVertical);
  StyleSet frame;
  frame[kStateNormal].backColor = 0xFFFFFFFF;
  frame[kStateNormal].borderWidth = 1;
  frame[kStateNormal].borderColor = 0xFFC0C0C0;
  root->background = add(new CImageResource(0, &frame));

  CLayoutResource* top = layout(kLayoutVertical);
  top->marginLeft = top->marginRight = 20;
  top->marginTop = 24;
  root->AddChild(top, 3);
  banner_ = add(new CMovieResource(mainWindow, services_.bannerHost, kBannerPort, kBannerPath,
                                   SkinPicture(skin, L"install_banner.png"), CMovieResource::kProgressId, nullptr));
  banner_->aspect = 2.0;
  top->background = banner_;
  CLayoutResource* topBar = layout(kLayoutHorizontal);
  top->AddChild(topBar, 1);
  topBar->AddChild(spacer(), 5);
  StyleSet hideStyles = HideButtonStyles();
  hide_ = add(new CButtonResource(1, L"隐藏窗口", &hideStyles));
  topBar->AddChild(hide_, 1);
  top->AddChild(spacer(), 10);

  CLayoutResource* bottom = layout(kLayoutVertical);
  bottom->marginLeft = bottom->marginRight = 48;
  bottom->marginBottom = 24;
  root->AddChild(bottom, 1);
  bottom->AddChild(spacer(), 6);
  StyleSet statusStyle = TextStyles(0xFF4D4D4D, 14);
  status_ = add(new CTextResource(kStatusId, &statusStyle, std::wstring(kStatusPrefix) + L"0%"));
  bottom->AddChild(status_, 6);
  bottom->AddChild(spacer(), 3);
  bar_ = add(new CProgressResource());
  bottom->AddChild(bar_, 2);
  bottom->AddChild(spacer(), 3);

  RECT client = {0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  root->SetRect(client.left, client.top, client.right, client.bottom);
}

CProgressView::~CProgressView() {
  StopPoller();
  RemoveTrayIcon();
  setup_.reset();
  if (downloader_) downloader_->Release();
  downloader_ = nullptr;
}

void CProgressView::Post(UINT message) { PostMessageW(hwnd, message, 0, 0); }

void CProgressView::StopPoller() { poller_.reset(); }

void CProgressView::StartInstall(const std::wstring& installPath, uint8_t joinPlan) {
  StopPoller();
  // Everything the poller reads is settled before it starts.
  installPath_ = installPath;
  joinPlan_ = joinPlan;
  completed_ = false;
  finished_ = false;
  setupRunning_ = false;
  halted_ = false;
  if (installFailed_ && downloader_) {
    // A fresh downloader checks its cached package again before it is run.
    downloader_->Release();
    downloader_ = nullptr;
  }
  installFailed_ = false;
  if (!downloader_ && services_.createDownloader) downloader_ = services_.createDownloader();
  if (!downloader_ || !downloader_->StartDownload()) {
    Post(WM_DOWNLOAD_FAILED);
    return;
  }
  banner_->SetPaused(false);
  poller_ = std::make_unique<Poller>(*this);
}

void CProgressView::Tick() {
  if (halted_ || finished_) return;
  if (!setupRunning_) {
    const DownloadState state = downloader_->PollState();
    if (state == kDownloadReady) {
      if (!setup_ && services_.createSetupRunner) setup_ = services_.createSetupRunner();
      if (!setup_ ||
          setup_->Start(downloader_->GetFilePath(), installPath_, joinPlan_ != 0) == SetupRun::State::kFailed) {
        installFailed_ = true;
        halted_ = true;
        Post(WM_INSTALL_FAILED);
        return;
      }
      setupRunning_ = true;
      Post(WM_PROGRESS_TICK);
    } else if (state == kDownloadDestroyed || state == kDownloadFailed) {
      if (ILoggerServer* logger = services_.logger) {
        logger->ClearProperties();
        logger->SetStringProperty(events::prop::kSoftDownloadStatus, events::value::kDownloadFailed);
        logger->SetIntProperty(events::prop::kDownloadTime, -1);
        logger->TrackEvent(events::kSoftDownloadResult);
      }
      halted_ = true;
      Post(WM_DOWNLOAD_FAILED);
    } else if (state >= kDownloadIdle && state <= 2) {
      Post(WM_PROGRESS_TICK);
    }
    return;
  }
  switch (setup_->Poll()) {
    case SetupRun::State::kSucceeded:
      finished_ = true;
      Post(WM_PROGRESS_TICK);
      break;
    case SetupRun::State::kFailed:
      setupRunning_ = false;
      installFailed_ = true;
      halted_ = true;
      Post(WM_INSTALL_FAILED);
      break;
    default:
      Post(WM_PROGRESS_TICK);
      break;
  }
}

void CProgressView::ShowPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  // Ticks come every 50 ms: the page is drawn again only when it changes.
  if (percent == percent_) return;
  percent_ = percent;
  bar_->SetPercent(static_cast<uint32_t>(percent_));
  status_->text = kStatusPrefix + FormatInt64Wide(percent_) + L"%";
  Invalidate();
}

void CProgressView::UpdateProgress() {
  int percent = 0;
  if (setupRunning_ && setup_) {
    percent = setup_->ProgressPercent();
  } else if (downloader_) {
    // The download is the first four fifths.
    percent = std::clamp(downloader_->GetProgress(), 0, 100) * 4 / 5;
  }
  // 100 only once the setup program has ended well.
  ShowPercent(std::min(percent, 99));
}

void CProgressView::Complete() {
  completed_ = true;
  StopPoller();
  RemoveTrayIcon();
  ShowWindow(hwnd, SW_SHOW);
  ShowPercent(100);
  banner_->SetPaused(true);
  PostMessageW(hwnd, WM_SHOW_PAGE, kFinishedPage, 0);
}

void CProgressView::OnFailure(Failure kind) {
  StopPoller();
  RemoveTrayIcon();
  int& failures = kind == Failure::kDownload ? downloadFailures_ : installFailures_;
  ++failures;
  ReleaseCapture();
  banner_->SetPaused(true);
  ShowWindow(hwnd, SW_SHOW);
  if (failures <= kRetriedFailures) {
    bool retry = false;
    try {
      ErrorWindow dialog(hwnd, resources, services_.logger);
      dialog.errorView()->mode = kind == Failure::kDownload ? 1 : 2;
      retry = RunModalDialog(hwnd, dialog.hwnd, WM_RETRY_CHOSEN);
    } catch (...) {
      // Without its dialog nobody chose to retry.
    }
    if (retry) {
      StartInstall(installPath_, joinPlan_);
    } else {
      PostMessageW(hwnd, WM_SHOW_PAGE, kWelcomePage, 0);
      Invalidate();
    }
    return;
  }
  try {
    if (kind == Failure::kDownload) {
      DownloadReminderWindow dialog(hwnd, resources, services_);
      const char* address = downloader_ ? downloader_->GetDownloadUrl() : nullptr;
      dialog.reminderView()->downloadAddress = address ? address : "";
      RunModalDialog(hwnd, dialog.hwnd, 0);
    } else {
      InstallReminderWindow dialog(hwnd, resources, services_);
      const wchar_t* package = downloader_ ? downloader_->GetFilePath() : nullptr;
      dialog.reminderView()->setupPath = package ? package : L"";
      RunModalDialog(hwnd, dialog.hwnd, 0);
    }
  } catch (...) {
    // The offer could not be shown; the installer ends all the same.
  }
  PostQuitMessage(0);
}

void CProgressView::HideToTray() {
  if (trayIconAdded_) return;
  trayIcon_ = NOTIFYICONDATAW{};
  trayIcon_.cbSize = TrayRecordSize();
  trayIcon_.hWnd = hwnd;
  trayIcon_.uID = kTrayIconId;
  trayIcon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  trayIcon_.uCallbackMessage = WM_TRAY_NOTIFY;
  trayIcon_.hIcon = LoadIconW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)),
                              MAKEINTRESOURCEW(kTrayIconResource));
  lstrcpynW(trayIcon_.szTip, L"Ferncrest软件已最小化，点击弹出", ARRAYSIZE(trayIcon_.szTip));
  // Without an icon there would be no way back to the window: it stays.
  if (!Shell_NotifyIconW(NIM_ADD, &trayIcon_)) return;
  trayIconAdded_ = true;
  ShowWindow(hwnd, SW_HIDE);
  banner_->SetPaused(true);
}

void CProgressView::RemoveTrayIcon() {
  if (!trayIconAdded_) return;
  Shell_NotifyIconW(NIM_DELETE, &trayIcon_);
  trayIconAdded_ = false;
}

void CProgressView::RestoreFromTray(bool report) {
  if (!trayIconAdded_) return;
  ShowWindow(hwnd, SW_SHOW);
  banner_->SetPaused(false);
  RemoveTrayIcon();
  if (report && services_.logger) {
    services_.logger->ReportAction(events::action::kProgressWindow, events::action::kProgressFromTray, "");
  }
}

bool CProgressView::IsViewButton(size_t index) const { return elements[index] == hide_; }

bool CProgressView::IsHoverNeutral(int32_t type) const {
  return type == kElementProgress || IBaseView::IsHoverNeutral(type);
}

IBaseView::PressAction CProgressView::PressActionAt(int index, PressAction outside) const {
  // A hide button still pressed drags like the rest of the page.
  if (ElementAt(index) == hide_ && hide_->state != kStatePressed) return PressAction::kUpdateStates;
  return outside;
}

bool CProgressView::PostsClickAt(int index) const { return ElementAt(index) == hide_; }

void CProgressView::OnClick(WPARAM index) {
  if (ElementAt(index) != hide_) return;
  if (services_.logger) {
    services_.logger->ReportAction(events::action::kProgressWindow, events::action::kProgressToTray, "");
  }
  // Back to normal, so the next press hides again instead of dragging.
  UpdateButtonStates(static_cast<int>(index), WM_ELEMENT_CLICK);
  HideToTray();
  Invalidate();
}

LRESULT CProgressView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return Paint(message, wParam, lParam);
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return OnPageButtonDown(message, wParam, lParam, true);
    case WM_LBUTTONUP:
      return OnButtonUp(message, wParam, lParam);
    case WM_ELEMENT_CLICK:
      OnClick(wParam);
      return 0;
    case WM_TRAY_NOTIFY:
      if (wParam == kTrayIconId && (lParam == WM_LBUTTONUP || lParam == WM_RBUTTONUP)) RestoreFromTray(true);
      return 0;
    case WM_DOWNLOAD_FAILED:
      if (!completed_) OnFailure(Failure::kDownload);
      return 0;
    case WM_INSTALL_FAILED:
      if (!completed_) OnFailure(Failure::kInstall);
      return 0;
    case WM_PROGRESS_TICK:
      if (completed_) return 0;
      if (finished_) {
        Complete();
      } else {
        UpdateProgress();
      }
      return 0;
    case WM_MOVIE_FRAME:
      Invalidate();
      return 0;
    case WM_BRING_TO_FRONT:
      ShowWindow(hwnd, SW_SHOW);
      RemoveTrayIcon();
      return OnBringToFront();
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace ferncrest
