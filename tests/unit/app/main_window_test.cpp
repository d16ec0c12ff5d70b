// The main window as the installation's controller, in a real (hidden)
// window with the real pages, and everything outside the window injected:
// the installed product, the package answer, the volumes, the logger and the
// message boxes.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/core/single_instance_names.h"
#include "download/install_settings.h"
#include "fake_channel.h"
#include "pages/custome_view.h"
#include "pages/install_flags.h"
#include "pages/install_page_interfaces.h"
#include "pages/page_messages.h"
#include "service/app_info.h"
#include "service/gateway_request.h"
#include "service/pkg_info.h"
#include "support/recording_logger.h"
#include "support/test_support.h"
#include "ui/resource_mgr.h"
#include "ui/ui_scale.h"

namespace ferncrest {
namespace {

class FakeAppInfo : public IAppInfo {
 public:
  bool Refresh() override { return true; }
  const std::wstring& GetInstalledExePath() override { return exePath; }
  const std::wstring& GetInstalledVersion() override { return version; }
  std::wstring GetProductVersion(const std::wstring&) override { return L"1.0.2.3"; }
  std::wstring exePath, version;
};

// Answers "pending" for the first PENDING_LOOKS looks, then STATUS.
class FakePkgInfo : public IPkgInfo {
 public:
  FetchStatus GetStatus() override { return looks++ < pendingLooks ? kFetchPending : status; }
  int64_t GetPackageSize() override { return 15134776; }
  int64_t GetInstallationSize() override { return installationSize; }
  const char* GetVersionCode() override { return looks > pendingLooks ? version.c_str() : nullptr; }
  unsigned GetUrlCount() override { return 0; }
  const char* GetUrl(unsigned) override { return nullptr; }
  const char* GetMd5() override { return ""; }
  void Clear() override {}
  int pendingLooks = 0;
  int looks = 0;
  FetchStatus status = kFetchReady;
  std::string version = "2.1.0.8";
  int64_t installationSize = 27058176;
};

class NoPictures final : public IResourceMgr {
 public:
  Gdiplus::Image* GetImage(const std::wstring&) override { return nullptr; }
  void Release() override { delete this; }
};

class Logger : public testing::RecordingLogger {
 public:
  bool Shutdown() override {
    ++shutdowns;
    return true;
  }
  int shutdowns = 0;
};

class FakeProgressPage : public IProgressPage {
 public:
  FakeProgressPage(HWND host, std::vector<std::pair<std::wstring, int>>* starts)
      : IProgressPage(host, nullptr), starts_(starts) {}
  void StartInstall(const std::wstring& path, uint8_t joinPlan) override { starts_->emplace_back(path, joinPlan); }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

 private:
  std::vector<std::pair<std::wstring, int>>* starts_;
};

class FakeFinishedPage : public IFinishedPage {
 public:
  FakeFinishedPage(HWND host, std::vector<std::wstring>* paths) : IFinishedPage(host, nullptr), paths_(paths) {}
  void SetProductPath(const std::wstring& path) override { paths_->push_back(path); }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

 private:
  std::vector<std::wstring>* paths_;
};

void PumpPending() {
  MSG message;
  for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool QuitPosted() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

SIZE ClientSize(HWND hwnd) {
  RECT client = {};
  GetClientRect(hwnd, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

int IndexOfId(IBaseView* view, int32_t id, int32_t type) {
  for (size_t i = 0; i < view->elements.size(); ++i) {
    if (view->elements[i]->id == id && view->elements[i]->type == type) return static_cast<int>(i);
  }
  return -1;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IsReinstall = 0;
    SetUiScale(1.0);
  }
  void TearDown() override {
    IsReinstall = 0;
    PumpPending();
    QuitPosted();
  }

  InstallerServices Services() {
    InstallerServices services;
    services.pages.logger = &logger;
    services.pages.installationSize = [this] { return package.GetInstallationSize(); };
    services.pages.freeSpace = [this](const std::wstring& path) {
      auto found = freeSpace.find(path.substr(0, 1));
      return found == freeSpace.end() ? uint64_t{100} << 30 : found->second;
    };
    services.pages.openAddress = [](const std::wstring&) {};
    services.pages.startProgram = [](const std::wstring&) {};
    services.pages.browseForFolder = [](HWND, const std::wstring&, std::wstring&) { return FolderChoice::kCancelled; };
    services.pages.messageBox = [this](HWND, const std::wstring& text, const std::wstring& caption) {
      boxes.emplace_back(text, caption);
    };
    services.appInfo = &app;
    services.package = &package;
    services.sleep = [this](DWORD ms) {
      ++sleeps;
      sleptMs += ms;
    };
    services.is64BitWindows = [this] { return is64; };
    services.defaultInstallRoot = [this](uint64_t required) {
      requiredAtRoot = required;
      return root;
    };
    services.createResources = [this]() -> IResourceMgr* { return skinMissing ? nullptr : new NoPictures(); };
    services.createProgressPage = [this](HWND host, IResourceMgr*, const PageServices&) -> IProgressPage* {
      return new FakeProgressPage(host, &starts);
    };
    return services;
  }

  std::vector<std::string> EventNames() {
    std::vector<std::string> names;
    for (const testing::RecordedEvent& event : logger.Events()) names.push_back(event.name);
    return names;
  }

  // Posts a click on the element of ID and TYPE of the current page, as the
  // view itself does on a release, and handles it.
  void Click(MainWindow& window, int32_t id, int32_t type) {
    const int index = IndexOfId(window.currentView(), id, type);
    ASSERT_GE(index, 0) << "no element " << id;
    PostMessageW(window.hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(index), 0);
    PumpPending();
  }

  Logger logger;
  FakeAppInfo app;
  FakePkgInfo package;
  std::map<std::wstring, uint64_t> freeSpace;  // by drive letter
  bool is64 = true;
  bool skinMissing = false;
  std::wstring root = L"C:\\Program Files";
  uint64_t requiredAtRoot = 0;
  int sleeps = 0;
  DWORD sleptMs = 0;
  std::vector<std::pair<std::wstring, std::wstring>> boxes;
  std::vector<std::pair<std::wstring, int>> starts;
};

TEST_F(MainWindowTest, FirstPageFollowsTheInstalledVersion) {
  struct Case {
    const wchar_t* installedVersion;
    const char* packageVersion;
    int page;
  };
  for (const Case& c : {Case{L"1.2.3.4", "2.1.0.8", kWelcomePage}, Case{L"2.1.0.8", "2.1.0.8", kReminderPage},
                        Case{L"9.8.7.6", "2.1.0.8", kReminderPage}, Case{L"2.1", "2.1.0.0", kReminderPage},
                        Case{L"", "2.1.0.8", kWelcomePage}, Case{L"9.8.7.6", "", kWelcomePage}}) {
    logger.Forget();
    IsReinstall = 0;
    app.exePath = L"C:\\Program Files\\Velmor\\Ferncrest\\Ferncrest.exe";
    app.version = c.installedVersion;
    package.version = c.packageVersion;
    package.looks = 0;
    MainWindow window(Services());
    EXPECT_EQ(window.currentPage(), c.page) << c.packageVersion << " over " << c.installedVersion;
    const bool reminder = c.page == kReminderPage;
    EXPECT_EQ(IsReinstall, reminder ? 1 : 0);
    const std::vector<std::string> names = EventNames();
    EXPECT_EQ(names.empty() ? "" : names.front(), reminder ? "vReInstall" : "vInstallPage");
    const SIZE size = ClientSize(window.hwnd);
    EXPECT_EQ(size.cx, reminder ? 400 : 600);
    EXPECT_EQ(size.cy, reminder ? 200 : 400);
    DestroyWindow(window.hwnd);
  }
}

TEST_F(MainWindowTest, WithoutAnInstalledProductTheWelcomePageComesAtOnce) {
  package.pendingLooks = 1000;
  MainWindow window(Services());
  EXPECT_EQ(window.currentPage(), kWelcomePage);
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(window.installPath(), L"C:\\Program Files\\Velmor\\Ferncrest");
  EXPECT_EQ(IsReinstall, 0);
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, WaitsFortyTimesFiftyMillisecondsForALateAnswer) {
  app.exePath = L"C:\\Program Files\\Velmor\\Ferncrest\\Ferncrest.exe";
  app.version = L"2.1.0.8";
  {
    package.pendingLooks = 1000;  // never answers
    MainWindow window(Services());
    EXPECT_EQ(sleeps, 40);
    EXPECT_EQ(sleptMs, 40u * 50u);
    EXPECT_EQ(window.currentPage(), kWelcomePage);
    DestroyWindow(window.hwnd);
  }
  {
    sleeps = 0;
    package.looks = 0;
    package.pendingLooks = 7;  // answers after 7 looks: the version decides
    MainWindow window(Services());
    EXPECT_EQ(sleeps, 7);
    EXPECT_EQ(window.currentPage(), kReminderPage);
    DestroyWindow(window.hwnd);
  }
  {
    sleeps = 0;
    package.looks = 0;
    package.pendingLooks = 0;
    package.status = kFetchFailed;  // failed at once: no wait, no version
    package.version.clear();
    MainWindow window(Services());
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(window.currentPage(), kWelcomePage);
    DestroyWindow(window.hwnd);
  }
}

TEST_F(MainWindowTest, The32BitProgramFolderOfA64BitSystemIsNotReused) {
  struct Case {
    const wchar_t* installed;
    bool is64;
    const wchar_t* path;
  };
  for (const Case& c : {
           Case{L"C:\\Program Files (x86)\\Velmor\\Ferncrest\\Ferncrest.exe", true,
                L"C:\\Program Files\\Velmor\\Ferncrest"},
           Case{L"C:\\Program Files (x86)\\Velmor\\Ferncrest\\Ferncrest.exe", false,
                L"C:\\Program Files (x86)\\Velmor\\Ferncrest"},
           Case{L"D:\\Tools\\Recovery\\Ferncrest.exe", true, L"D:\\Tools\\Recovery"},
           Case{L"D:\\Ferncrest.exe", true, L"D:\\"},
       }) {
    app.exePath = c.installed;
    app.version = L"1.0";
    is64 = c.is64;
    MainWindow window(Services());
    EXPECT_EQ(window.installPath(), c.path) << c.installed;
    DestroyWindow(window.hwnd);
  }
}

TEST_F(MainWindowTest, FatalStartUpsShowTheirBoxAndThrow) {
  {
    skinMissing = true;
    try {
      MainWindow window(Services());
      ADD_FAILURE() << "no exception";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Create ResMgr error");
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::wstring(L"软件加载必要运行组建失败"), std::wstring(L"错误")));
  }
  {
    skinMissing = false;
    boxes.clear();
    root.clear();
    package.installationSize = -5;  // counts as the default size
    try {
      MainWindow window(Services());
      ADD_FAILURE() << "no exception";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Get DefaultPath error");
    }
    EXPECT_EQ(requiredAtRoot, 27058176u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::wstring(L"磁盘空间不足，无法创建软件缓存"), std::wstring(L"错误")));
  }
  // The windows those runs made stay hidden and unhooked; the process ends soon after.
  HWND left = FindWindowW(kMainWindowClass, nullptr);
  while (left) {
    DestroyWindow(left);
    left = FindWindowW(kMainWindowClass, nullptr);
  }
}

TEST_F(MainWindowTest, ShowPageRefusesOtherIndicesAndIgnoresTheCurrentPage) {
  MainWindow window(Services());
  logger.Forget();
  EXPECT_FALSE(window.ShowPage(-1));
  EXPECT_FALSE(window.ShowPage(5));
  EXPECT_TRUE(window.ShowPage(kWelcomePage));
  EXPECT_EQ(window.currentPage(), kWelcomePage);
  EXPECT_TRUE(logger.Lines().empty());
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, InstallReportsTheJoinPlanThenStartsTheProgressPage) {
  MainWindow window(Services());
  logger.Forget();
  PostMessageW(window.hwnd, WM_SHOW_PAGE, kProgressPage, 0);
  PumpPending();
  EXPECT_EQ(window.currentPage(), kProgressPage);
  EXPECT_EQ(logger.EventLines(), std::vector<std::string>{"vJoinPlan choose_join_plan=true"});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], std::make_pair(std::wstring(L"C:\\Program Files\\Velmor\\Ferncrest"), 1));
  EXPECT_EQ(logger.shutdowns, 0);
  // While the installation runs the window cannot be closed.
  EXPECT_EQ(SendMessageW(window.hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window.hwnd));
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, TooLittleSpaceRefusesTheInstallationAndKeepsThePage) {
  freeSpace[L"C"] = 27058176;  // equal is not enough
  MainWindow window(Services());
  logger.Forget();
  EXPECT_FALSE(window.ShowPage(kProgressPage));
  EXPECT_EQ(window.currentPage(), kWelcomePage);
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(logger.EventLines(), (std::vector<std::string>{"vJoinPlan choose_join_plan=true",
                                                          "vInstallPathError error_status=磁盘空间不足"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_pair(std::wstring(L"软件安装路径的磁盘空间不足"), std::wstring(L"路径错误")));
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, TheCustomPagesFolderAndJoinPlanGoToTheInstallation) {
  freeSpace[L"D"] = uint64_t{1} << 40;
  MainWindow window(Services());
  ASSERT_TRUE(window.ShowPage(kCustomPage));
  auto* custom = static_cast<CCustomeView*>(window.currentView());
  EXPECT_EQ(custom->path(), L"C:\\Program Files\\Velmor\\Ferncrest");
  custom->SetPath(L"D:\\Games");
  EXPECT_EQ(custom->path(), L"D:\\Games\\Velmor\\Ferncrest");
  // Back to the welcome page takes the folder along ...
  ASSERT_TRUE(window.ShowPage(kWelcomePage));
  EXPECT_EQ(window.installPath(), L"D:\\Games\\Velmor\\Ferncrest");
  // ... and coming back shows it unchanged.
  ASSERT_TRUE(window.ShowPage(kCustomPage));
  EXPECT_EQ(custom->path(), L"D:\\Games\\Velmor\\Ferncrest");
  Click(window, 9, kElementCheckbox);  // the join-plan box: now off
  EXPECT_FALSE(custom->joinPlan());
  logger.Forget();
  ASSERT_TRUE(window.ShowPage(kProgressPage));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], std::make_pair(std::wstring(L"D:\\Games\\Velmor\\Ferncrest"), 0));
  EXPECT_EQ(logger.EventLines(), std::vector<std::string>{"vJoinPlan choose_join_plan=false"});
  EXPECT_EQ(logger.shutdowns, 1);
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, AnInstalledProductsFolderIsShownAsItIsOnlyTheFirstTime) {
  app.exePath = L"D:\\Tools\\Recovery\\Ferncrest.exe";
  app.version = L"1.2.3.4";
  MainWindow window(Services());
  ASSERT_EQ(window.currentPage(), kWelcomePage);
  ASSERT_TRUE(window.ShowPage(kCustomPage));
  auto* custom = static_cast<CCustomeView*>(window.currentView());
  EXPECT_EQ(custom->path(), L"D:\\Tools\\Recovery");
  // Back and in again: the same folder is given again and stays as it is ...
  ASSERT_TRUE(window.ShowPage(kWelcomePage));
  ASSERT_TRUE(window.ShowPage(kCustomPage));
  EXPECT_EQ(custom->path(), L"D:\\Tools\\Recovery");
  // ... but a folder the user picks next gets the product folder.
  custom->SetPath(L"D:\\Games");
  EXPECT_EQ(custom->path(), L"D:\\Games\\Velmor\\Ferncrest");
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, TheReminderPageGoesOnToTheWelcomePageAtFullSize) {
  app.exePath = L"C:\\Program Files\\Velmor\\Ferncrest\\Ferncrest.exe";
  app.version = L"2.1.0.8";
  MainWindow window(Services());
  ASSERT_EQ(window.currentPage(), kReminderPage);
  Click(window, 2, kElementButton);  // "安装"
  EXPECT_EQ(window.currentPage(), kWelcomePage);
  const SIZE size = ClientSize(window.hwnd);
  EXPECT_EQ(size.cx, 600);
  EXPECT_EQ(size.cy, 400);
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, TheFinishedPageHandsOverThenOpensTheWelcomeAddressOnceShown) {
  testing::ScratchDir dir;
  InstallSettings settings(dir / L"config.ini");
  settings.SetLaunchAppName(L"C:\\Users\\u\\browser.exe");
  FakeChannel channel;
  channel.welcome = "http://127.0.0.7/welcome";
  channel.attribution = true;
  InstallerServices services = Services();
  services.handover.settings = &settings;
  services.handover.channel = &channel;
  services.handover.channelCode = [] { return std::string("12345678"); };
  services.handover.md5Of = [](const std::string& bytes) { return std::string(32, 'a') + std::to_string(bytes.size()); };
  services.handover.now = [] { return int64_t{1700000000}; };
  services.handover.sleep = [](DWORD) {};
  services.handover.defaultWelcomeBase = "http://127.0.0.6/datarecovery-welcome";
  std::vector<std::wstring> productPaths;
  services.createFinishedPage = [&](HWND host, IResourceMgr*, const PageServices&) -> IFinishedPage* {
    return new FakeFinishedPage(host, &productPaths);
  };
  int reports = 0;
  services.startAttribution = [&](MainWindow*) -> CWRReportThread* {
    ++reports;
    return nullptr;
  };
  struct Opened {
    std::wstring address, starter, inFile;
    int page;
  };
  std::vector<Opened> opened;
  MainWindow* shown = nullptr;
  services.openWelcome = [&](const std::wstring& address, const std::wstring& starter) {
    opened.push_back({address, starter, settings.file().Read(L"welcome_url"), shown->currentPage()});
  };
  MainWindow window(services);
  shown = &window;
  logger.Forget();
  // The setup program wrote the product's entry.
  app.exePath = L"C:\\Program Files\\Velmor\\Ferncrest\\Ferncrest.exe";
  ASSERT_TRUE(window.ShowPage(kFinishedPage));
  EXPECT_EQ(settings.file().Read(L"install"), L"1");
  EXPECT_EQ(settings.file().Read(L"is_sem"), L"1");
  EXPECT_EQ(productPaths, std::vector<std::wstring>{app.exePath});
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(EventNames(), std::vector<std::string>{"pSoftInstallResult"});
  EXPECT_TRUE(opened.empty()) << "opened before the page was current";
  PumpPending();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].address.rfind(L"http://127.0.0.7/welcome?_channel=12345678&", 0), 0u) << opened[0].address;
  EXPECT_EQ(opened[0].starter, L"C:\\Users\\u\\browser.exe");
  EXPECT_EQ(opened[0].inFile, opened[0].address);
  EXPECT_EQ(opened[0].page, kFinishedPage);
  // Entered once per run: nothing is handed over or opened again.
  ASSERT_TRUE(window.ShowPage(kFinishedPage));
  PumpPending();
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(logger.Events().size(), 1u);
  DestroyWindow(window.hwnd);
}

TEST_F(MainWindowTest, ADestroyedWindowEndsTheRun) {
  MainWindow window(Services());
  QuitPosted();
  DestroyWindow(window.hwnd);
  EXPECT_TRUE(QuitPosted());
}

}  // namespace
}  // namespace ferncrest
