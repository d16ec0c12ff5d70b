// CProgressView: the page that downloads the package and runs its setup
// program. A poller thread looks at the download and the setup run every
// 50 ms and asks the window (WM_PROGRESS_TICK) to show the one percentage;
// failures come back as WM_DOWNLOAD_FAILED / WM_INSTALL_FAILED and are
// handled on the window thread with the error dialog, the retries and in the
// end the offers to finish by hand. The window can hide in the tray.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "pages/install_page_interfaces.h"
#include "pages/page_services.h"
#include "util/velmor_thread.h"

namespace ferncrest {

class CButtonResource;
class CMovieResource;
class CProgressResource;
class CTextResource;
class IDownloader;
class ISetupRunner;

class CProgressView : public IProgressPage {
 public:
  // Failures of each kind retried through the error dialog before the offer
  // to finish by hand.
  static constexpr int kRetriedFailures = 2;
  static constexpr DWORD kTickMs = 50;

  CProgressView(HWND mainWindow, IResourceMgr* skin, const PageServices& services);
  // Stops and joins the poller before the downloader and the run it uses go.
  ~CProgressView() override;

  void StartInstall(const std::wstring& installPath, uint8_t joinPlan) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The percentage shown (0..100).
  int percent() const { return percent_; }
  bool hiddenInTray() const { return trayIconAdded_; }
  int downloadFailures() const { return downloadFailures_; }
  int installFailures() const { return installFailures_; }

  CButtonResource* hideButton() const { return hide_; }
  CTextResource* statusText() const { return status_; }
  CProgressResource* progressBar() const { return bar_; }
  CMovieResource* banner() const { return banner_; }

 protected:
  bool IsViewButton(size_t index) const override;
  bool IsHoverNeutral(int32_t type) const override;
  PressAction PressActionAt(int index, PressAction outside) const override;
  bool PostsClickAt(int index) const override;

 private:
  class Poller;
  enum class Failure { kDownload, kInstall };

  // The poller thread's look.
  void Tick();
  void StopPoller();
  void ShowPercent(int percent);
  void UpdateProgress();
  void Complete();
  void OnFailure(Failure kind);
  void OnClick(WPARAM index);
  void HideToTray();
  void RestoreFromTray(bool report);
  void RemoveTrayIcon();
  void Post(UINT message);

  PageServices services_;
  CMovieResource* banner_ = nullptr;
  CButtonResource* hide_ = nullptr;
  CTextResource* status_ = nullptr;
  CProgressResource* bar_ = nullptr;

  NOTIFYICONDATAW trayIcon_ = {};
  bool trayIconAdded_ = false;
  std::wstring installPath_;
  uint8_t joinPlan_ = 1;
  int percent_ = 0;
  int downloadFailures_ = 0;
  int installFailures_ = 0;
  // Completion ran: later ticks are stale.
  bool completed_ = false;

  // Made and replaced on the window thread only while no poller runs; the
  // poller drives them, the window thread reads their percentages.
  IDownloader* downloader_ = nullptr;
  std::unique_ptr<ISetupRunner> setup_;
  std::atomic<bool> setupRunning_{false};
  std::atomic<bool> finished_{false};
  // The poller reported a failure and looks no more until the next start.
  std::atomic<bool> halted_{false};
  std::atomic<bool> installFailed_{false};

  std::unique_ptr<Poller> poller_;
};

}  // namespace ferncrest
