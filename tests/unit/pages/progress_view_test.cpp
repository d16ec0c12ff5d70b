// The progress page with a played download and setup run: the one
// percentage, the failures with their dialog and retries, the offers to
// finish by hand, and the completion.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "download/downloader.h"
#include "page_test_support.h"
#include "pages/page_messages.h"
#include "pages/progress_dialogs.h"
#include "pages/progress_view.h"
#include "pages/setup_runner.h"
#include "platform/event_catalogue.h"
#include "support/recording_logger.h"
#include "ui/button_resource.h"
#include "ui/text_resource.h"

namespace ferncrest {
namespace {

using testing::ClickDialogButton;
using testing::DialogDriver;
using testing::FakeWorld;
using testing::PageHost;
using testing::PumpUntil;
using testing::RecordingLogger;
using testing::Skin;
using testing::TakeQuit;

// The logger without the platform library: it cannot open addresses.
class NoLibraryLogger : public RecordingLogger {
 public:
  bool OpenUrl(const char* address) override {
    asked.push_back(address ? address : "");
    return false;
  }
  std::vector<std::string> asked;
};

struct DownloadScript {
  std::atomic<int> state{kDownloadRunning};
  std::atomic<int> progress{0};
  std::atomic<int> made{0};
  std::atomic<int> starts{0};
  std::atomic<int> alive{0};
};

class FakeDownloader final : public IDownloader {
 public:
  explicit FakeDownloader(DownloadScript& script) : script_(script) { ++script_.alive; }
  bool StartDownload() override {
    ++script_.starts;
    return true;
  }
  bool Reserved1() override { return false; }
  bool Reserved2() override { return false; }
  bool Reserved3() override { return false; }
  int GetProgress() override { return script_.progress; }
  DownloadState PollState() override { return script_.state; }
  void Release() override {
    --script_.alive;
    delete this;
  }
  const wchar_t* GetFilePath() override { return L"C:\\cache\\setup.exe"; }
  const char* GetDownloadUrl() override { return "http://127.0.0.6/download/setup.exe"; }

 private:
  ~FakeDownloader() = default;
  DownloadScript& script_;
};

struct SetupScript {
  std::atomic<SetupRun::State> start{SetupRun::State::kRunning};
  std::atomic<SetupRun::State> poll{SetupRun::State::kRunning};
  std::atomic<int> percent{80};
  std::atomic<int> starts{0};
  std::atomic<bool> lastJoin{true};
};

class FakeSetup : public ISetupRunner {
 public:
  explicit FakeSetup(SetupScript& script) : script_(script) {}
  SetupRun::State Start(const std::wstring&, const std::wstring&, bool joinPlan) override {
    ++script_.starts;
    script_.lastJoin = joinPlan;
    return script_.start;
  }
  SetupRun::State Poll() override { return script_.poll; }
  int ProgressPercent() const override { return script_.percent; }

 private:
  SetupScript& script_;
};

class ProgressViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeQuit();
    services_ = world_.Services(&logger_);
    services_.createDownloader = [this]() -> IDownloader* {
      ++download_.made;
      return new FakeDownloader(download_);
    };
    services_.createSetupRunner = [this]() -> std::unique_ptr<ISetupRunner> {
      return std::make_unique<FakeSetup>(setup_);
    };
    services_.startManualInstall = [this](const std::wstring& package) {
      manualStarts_.push_back(package);
      return true;
    };
    host_.view = view_ = new CProgressView(host_.hwnd, Skin(), services_);
    ShowWindow(host_.hwnd, SW_SHOW);
  }
  void TearDown() override {
    delete host_.view;
    host_.view = nullptr;
    EXPECT_EQ(download_.alive, 0) << "the downloader outlived the page";
  }
  bool PercentBecomes(int expected) {
    return PumpUntil([&] { return view_->percent() == expected; }, 3000);
  }

  NoLibraryLogger logger_;
  FakeWorld world_;
  PageServices services_;
  DownloadScript download_;
  SetupScript setup_;
  std::vector<std::wstring> manualStarts_;
  PageHost host_;
  CProgressView* view_ = nullptr;
};

TEST_F(ProgressViewTest, OnePercentageOverDownloadAndSetup) {
  view_->StartInstall(L"C:\\Program Files\\Ferncrest", 1);
  struct Case {
    int downloadProgress;
    int expected;
  } const downloadCases[] = {{0, 0}, {50, 40}, {100, 80}, {130, 80}, {-5, 0}};
  for (const Case& c : downloadCases) {
    download_.progress = c.downloadProgress;
    EXPECT_TRUE(PercentBecomes(c.expected)) << c.downloadProgress << " gave " << view_->percent();
  }
  EXPECT_EQ(view_->statusText()->text, L"正在安装，请不要关闭：0%");
  download_.progress = 100;
  ASSERT_TRUE(PercentBecomes(80));
  download_.state = kDownloadReady;
  struct Case2 {
    int setupPercent;
    int expected;
  } const setupCases[] = {{85, 85}, {99, 99}, {100, 99}};
  for (const Case2& c : setupCases) {
    setup_.percent = c.setupPercent;
    EXPECT_TRUE(PercentBecomes(c.expected)) << c.setupPercent << " gave " << view_->percent();
  }
  EXPECT_EQ(setup_.starts, 1);
  setup_.poll = SetupRun::State::kSucceeded;
  ASSERT_TRUE(PumpUntil([&] { return !host_.shownPages.empty(); }, 3000));
  EXPECT_EQ(host_.shownPages.front(), static_cast<WPARAM>(kFinishedPage));
  EXPECT_EQ(view_->percent(), 100);
  EXPECT_EQ(view_->statusText()->text, L"正在安装，请不要关闭：100%");
  // Ticks after completion change nothing and ask for no second page.
  PostMessageW(host_.hwnd, WM_PROGRESS_TICK, 0, 0);
  testing::PumpFor(200);
  EXPECT_EQ(host_.shownPages.size(), 1u);
  EXPECT_EQ(download_.made, 1);
}

TEST_F(ProgressViewTest, JoinPlanReachesTheSetupRun) {
  download_.state = kDownloadReady;
  view_->StartInstall(L"C:\\Ferncrest", 0);
  ASSERT_TRUE(PumpUntil([&] { return setup_.starts == 1; }, 3000));
  EXPECT_FALSE(setup_.lastJoin);
}

TEST_F(ProgressViewTest, DownloadFailureRetriesWithTheSameDownloader) {
  download_.state = kDownloadFailed;
  DialogDriver driver(kErrorDialogClass, [&](HWND dialog) {
    download_.state = kDownloadRunning;
    ClickDialogButton(dialog, 1);
  });
  view_->StartInstall(L"C:\\Ferncrest", 1);
  ASSERT_TRUE(PumpUntil([&] { return download_.starts == 2; }, 8000));
  EXPECT_TRUE(driver.Join());
  EXPECT_TRUE(driver.found());
  EXPECT_FALSE(driver.rescued());
  EXPECT_EQ(download_.made, 1);
  EXPECT_EQ(view_->downloadFailures(), 1);
  bool reported = false;
  for (const auto& event : logger_.Events()) {
    if (event.name != events::kSoftDownloadResult) continue;
    reported = true;
    EXPECT_EQ(event.strings.at(events::prop::kSoftDownloadStatus), "下载失败");
    EXPECT_EQ(event.ints.at(events::prop::kDownloadTime), -1);
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(host_.shownPages.empty());
  EXPECT_FALSE(TakeQuit());
}

TEST_F(ProgressViewTest, RetryLaterGoesBackToTheWelcomePage) {
  download_.state = kDownloadFailed;
  DialogDriver driver(kErrorDialogClass, [&](HWND dialog) { ClickDialogButton(dialog, 2); });
  view_->StartInstall(L"C:\\Ferncrest", 1);
  ASSERT_TRUE(PumpUntil([&] { return !host_.shownPages.empty(); }, 8000));
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(host_.shownPages.front(), static_cast<WPARAM>(kWelcomePage));
  EXPECT_EQ(download_.starts, 1);
  EXPECT_FALSE(TakeQuit());
}

TEST_F(ProgressViewTest, InstallFailureRetriesWithAFreshDownloaderThenCompletes) {
  download_.state = kDownloadReady;
  setup_.poll = SetupRun::State::kFailed;
  DialogDriver driver(kErrorDialogClass, [&](HWND dialog) {
    setup_.poll = SetupRun::State::kSucceeded;
    ClickDialogButton(dialog, 1);
  });
  view_->StartInstall(L"C:\\Ferncrest", 1);
  ASSERT_TRUE(PumpUntil([&] { return !host_.shownPages.empty(); }, 8000));
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(host_.shownPages.front(), static_cast<WPARAM>(kFinishedPage));
  EXPECT_EQ(view_->installFailures(), 1);
  EXPECT_EQ(setup_.starts, 2);
  EXPECT_EQ(download_.made, 2) << "the cached package is checked again by a new downloader";
  EXPECT_EQ(download_.alive, 1);
  EXPECT_FALSE(TakeQuit());
}

TEST_F(ProgressViewTest, ThirdFailureOffersToFinishByHand) {
  struct Case {
    bool download;
    const wchar_t* finalClass;
  } const cases[] = {{true, kDownloadReminderClass}, {false, kInstallReminderClass}};
  for (const Case& c : cases) {
    // The run holds between failures, so each dialog is met by its own driver.
    auto fail = [&](bool failing) {
      if (c.download) {
        download_.state = failing ? kDownloadFailed : kDownloadRunning;
      } else {
        download_.state = kDownloadReady;
        setup_.poll = failing ? SetupRun::State::kFailed : SetupRun::State::kRunning;
      }
    };
    world_.opened.clear();
    manualStarts_.clear();
    for (int round = 0; round < 2; ++round) {
      DialogDriver retry(kErrorDialogClass, [&](HWND dialog) {
        fail(false);
        ClickDialogButton(dialog, 1);
      });
      fail(true);
      if (round == 0) view_->StartInstall(L"C:\\Ferncrest", 1);
      ASSERT_TRUE(PumpUntil([&] { return retry.found() && retry.Join(0); }, 8000)) << "round " << round;
      EXPECT_FALSE(retry.rescued());
    }
    DialogDriver last(c.finalClass, [&](HWND dialog) { ClickDialogButton(dialog, 1); });
    fail(true);
    ASSERT_TRUE(PumpUntil([&] { return TakeQuit(); }, 8000)) << "the installer ends after the offer";
    EXPECT_TRUE(last.Join());
    EXPECT_TRUE(last.found());
    EXPECT_FALSE(last.rescued());
    if (c.download) {
      ASSERT_EQ(logger_.asked.size(), 1u);
      EXPECT_EQ(logger_.asked[0], "http://127.0.0.6/download/setup.exe");
      ASSERT_EQ(world_.opened.size(), 1u) << "the shell opens it when the logger cannot";
      EXPECT_EQ(world_.opened[0], L"http://127.0.0.6/download/setup.exe");
    } else {
      ASSERT_EQ(manualStarts_.size(), 1u);
      EXPECT_EQ(manualStarts_[0], L"C:\\cache\\setup.exe");
    }
    EXPECT_EQ(testing::CountWindows(c.finalClass), 0);
  }
  EXPECT_EQ(view_->downloadFailures(), 3);
  EXPECT_EQ(view_->installFailures(), 3);
}

TEST_F(ProgressViewTest, HideAndRestoreThroughTheTray) {
  view_->StartInstall(L"C:\\Ferncrest", 1);
  const int hide = testing::IndexOf(*view_, view_->hideButton());
  PostMessageW(host_.hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(hide), 0);
  testing::PumpFor(200);
  // Hidden exactly when the icon is there to bring it back.
  EXPECT_EQ(IsWindowVisible(host_.hwnd) == FALSE, view_->hiddenInTray());
  if (view_->hiddenInTray()) {
    PostMessageW(host_.hwnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONUP);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(host_.hwnd) != FALSE; }, 2000));
    EXPECT_FALSE(view_->hiddenInTray());
  }
  EXPECT_NE(view_->hideButton()->state, kStatePressed);
}

}  // namespace
}  // namespace ferncrest
