// The welcome page in a real window: its layout, its report, each click, the
// licence rules for its buttons and the close flow with its confirmation.
#include "pages/begin_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "page_test_support.h"
#include "pages/install_flags.h"
#include "pages/warn_window.h"
#include "settings.h"
#include "support/recording_logger.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"
#include "ui/ui_scale.h"

namespace ferncrest {
namespace {

using testing::ClickDialogButton;
using testing::DialogDriver;
using testing::FakeWorld;
using testing::PageHost;
using testing::PumpUntil;
using testing::RecordingLogger;
using testing::TakeQuit;
using Lines = std::vector<std::string>;

class BeginViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new PageHost(); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    IsReinstall = 0;
    ShowWindow(host_->hwnd, SW_SHOW);
    logger_.mid = "0123456789abcdef0123456789abcdef";
    view_ = new CBeginView(host_->hwnd, testing::Skin(), world_.Services(&logger_));
    host_->view = view_;
    host_->shownPages.clear();
    TakeQuit();
  }
  void TearDown() override {
    host_->view = nullptr;
    delete view_;
    EXPECT_FALSE(TakeQuit()) << "an unexpected WM_QUIT";
  }

  // Posts the click of ELEMENT and handles it.
  void Click(const IBaseResource* element) {
    PostMessageW(host_->hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(testing::IndexOf(*view_, element)), 0);
    testing::PumpFor(50);
  }
  // Sends the mouse message at the centre of ELEMENT.
  LRESULT Mouse(UINT message, const IBaseResource* element) {
    const RECT& r = element->rect;
    return SendMessageW(host_->hwnd, message, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
  bool ClickQueued() {
    MSG msg;
    return PeekMessageW(&msg, host_->hwnd, WM_ELEMENT_CLICK, WM_ELEMENT_CLICK, PM_REMOVE) != FALSE;
  }

  static PageHost* host_;
  RecordingLogger logger_;
  FakeWorld world_;
  CBeginView* view_ = nullptr;
};

PageHost* BeginViewTest::host_ = nullptr;

TEST_F(BeginViewTest, KeyRectanglesAtScaleOne) {
  if (GetUiScale() != 1.0) GTEST_SKIP() << "display factor " << GetUiScale();
  struct Case {
    const char* name;
    const IBaseResource* element;
    RECT rect;
  } const cases[] = {
      {"install", view_->installButton(), {217, 255, 383, 303}}, {"checkbox", view_->checkbox(), {20, 362, 149, 376}},
      {"close", view_->closeButton(), {562, 24, 578, 40}},       {"licence", view_->licenceButton(), {149, 362, 257, 376}},
      {"custom", view_->customButton(), {472, 362, 580, 376}},   {"hint", view_->agreementHint(), {257, 362, 472, 376}},
  };
  for (const Case& c : cases) EXPECT_TRUE(EqualRect(&c.element->rect, &c.rect)) << c.name;
}

TEST_F(BeginViewTest, ReportsItsDisplayOnceAtConstruction) {
  EXPECT_EQ(logger_.Lines(), (Lines{"vInstallPage is_reinstall=false windows_name=立即安装"}));
}

TEST_F(BeginViewTest, EachClickReportsAndActs) {
  const std::wstring licence =
      std::wstring(settings::kWebsiteUrlW) + L"/license-agreement?_mid=0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    IBaseResource* (*element)(CBeginView&);
    Lines lines;
    std::vector<WPARAM> pages;
    std::vector<std::wstring> opened;
  } const cases[] = {
      {"install", [](CBeginView& v) -> IBaseResource* { return v.installButton(); },
       {"pConfirmInstall confirm_entrance=立即安装", "action 0001 0002"}, {3}, {}},
      {"custom", [](CBeginView& v) -> IBaseResource* { return v.customButton(); }, {"action 0001 0005"}, {2}, {}},
      {"licence", [](CBeginView& v) -> IBaseResource* { return v.licenceButton(); }, {"action 0001 0004"}, {}, {licence}},
      {"checkbox", [](CBeginView& v) -> IBaseResource* { return v.checkbox(); }, {"action 0001 0003"}, {}, {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    logger_.Forget();
    Click(c.element(*view_));
    EXPECT_EQ(logger_.Lines(), c.lines) << c.name;
    EXPECT_EQ(host_->shownPages, c.pages) << c.name;
    EXPECT_EQ(world_.opened, c.opened) << c.name;
    world_.opened.clear();
  }
}

TEST_F(BeginViewTest, TheLicenceAndTheSpaceDecideWhichButtonsWork) {
  struct Step {
    const char* what;  // "toggle", "space+", "space-"
    bool agreed;
    ElementState install, custom;
    bool hint;
  } const steps[] = {
      {"toggle", false, kStateDisabled, kStateDisabled, true}, {"toggle", true, kStateNormal, kStateNormal, false},
      {"space-", true, kStateDisabled, kStateNormal, false},   {"toggle", false, kStateDisabled, kStateDisabled, true},
      {"toggle", true, kStateDisabled, kStateNormal, false},   {"toggle", false, kStateDisabled, kStateDisabled, true},
      {"space+", false, kStateDisabled, kStateDisabled, true},  // room alone does not enable it
      {"toggle", true, kStateNormal, kStateNormal, false},
  };
  for (const Step& s : steps) {
    const std::string what = s.what;
    if (what == "toggle") Click(view_->checkbox());
    if (what == "space+") view_->SetEnoughSpace(true);
    if (what == "space-") view_->SetEnoughSpace(false);
    EXPECT_EQ(view_->agreed(), s.agreed) << what;
    EXPECT_EQ(view_->checkbox()->GetChecked(), s.agreed ? 1 : 0) << what;
    EXPECT_EQ(view_->installButton()->state, s.install) << what;
    EXPECT_EQ(view_->customButton()->state, s.custom) << what;
    EXPECT_EQ(view_->agreementHint()->visible != 0, s.hint) << what;
  }
}

TEST_F(BeginViewTest, DisabledButtonsNeitherPostNorActButTheCheckboxPosts) {
  Click(view_->checkbox());  // unchecked: install and custom disabled
  logger_.Forget();
  struct Case {
    const char* name;
    const IBaseResource* element;
    bool posts;
  } const cases[] = {{"install", view_->installButton(), false},
                     {"custom", view_->customButton(), false},
                     {"checkbox", view_->checkbox(), true},
                     {"licence", view_->licenceButton(), true},
                     {"warning text", view_->agreementHint(), true}};
  for (const Case& c : cases) {
    Mouse(WM_LBUTTONUP, c.element);
    EXPECT_EQ(ClickQueued(), c.posts) << c.name;
  }
  Click(view_->installButton());
  Click(view_->customButton());
  EXPECT_TRUE(logger_.Lines().empty());
  EXPECT_TRUE(host_->shownPages.empty());
}

TEST_F(BeginViewTest, HoverOnTheCheckboxReturnsTheButtonsToNormal) {
  Mouse(WM_MOUSEMOVE, view_->installButton());
  EXPECT_EQ(view_->installButton()->state, kStateHover);
  Mouse(WM_MOUSEMOVE, view_->checkbox());
  EXPECT_EQ(view_->installButton()->state, kStateNormal);
  EXPECT_EQ(view_->checkbox()->state, kStateNormal);
  Mouse(WM_LBUTTONDOWN, view_->installButton());
  EXPECT_EQ(view_->installButton()->state, kStatePressed);
}

TEST_F(BeginViewTest, ClicksFromOutsideTheListAreIgnored) {
  logger_.Forget();
  for (WPARAM index : {static_cast<WPARAM>(view_->elements.size()), static_cast<WPARAM>(-1)}) {
    SendMessageW(host_->hwnd, WM_ELEMENT_CLICK, index, 0);
  }
  EXPECT_TRUE(logger_.Lines().empty());
}

TEST_F(BeginViewTest, CloseFlowEndsOnlyOnConfirmation) {
  struct Case {
    const char* name;
    bool byButton;  // the page's close button, else WM_CLOSE
    int32_t answer;  // dialog button id, 0: WM_CLOSE to the dialog
    Lines lines;
    bool quits;
  } const cases[] = {
      {"confirm", false, 1, {"action 0005 0001", "pCancelInstall is_reinstall=false windows_name=立即安装"}, true},
      {"cancel", false, 2, {"action 0005 0002"}, false},
      {"dialog close button", true, 3, {"action 0001 0001", "action 0005 0002"}, false},
      {"dialog closed from outside", false, 0, {}, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    logger_.Forget();
    DialogDriver driver(kWelcomeConfirmClass, [&](HWND d) {
      if (c.answer) {
        ClickDialogButton(d, c.answer);
      } else {
        PostMessageW(d, WM_CLOSE, 0, 0);
      }
    });
    if (c.byButton) {
      Click(view_->closeButton());
    } else {
      PostMessageW(host_->hwnd, WM_CLOSE, 0, 0);
    }
    PumpUntil([&] { return driver.Join(0); }, 8000);
    PumpUntil([] { return FindWindowW(kWelcomeConfirmClass, nullptr) == nullptr; }, 1000);
    EXPECT_TRUE(driver.found()) << c.name;
    EXPECT_FALSE(driver.rescued()) << c.name;
    EXPECT_EQ(logger_.Lines(), c.lines) << c.name;
    EXPECT_EQ(TakeQuit(), c.quits) << c.name;
    EXPECT_EQ(IsWindowVisible(host_->hwnd) != 0, !c.quits) << c.name;
    EXPECT_EQ(FindWindowW(kWelcomeConfirmClass, nullptr), nullptr) << c.name << ": the dialog outlived its loop";
  }
}

TEST_F(BeginViewTest, ASecondCloseWhileTheDialogIsOpenBringsItForward) {
  logger_.Forget();
  int windowsAfterSecondClose = -1;
  bool visible = false;
  DialogDriver driver(kWelcomeConfirmClass, [&](HWND d) {
    PostMessageW(host_->hwnd, WM_CLOSE, 0, 0);
    Sleep(300);
    windowsAfterSecondClose = testing::CountWindows(kWelcomeConfirmClass);
    visible = IsWindowVisible(d) != 0;
    ClickDialogButton(d, 2);
  });
  PostMessageW(host_->hwnd, WM_CLOSE, 0, 0);
  PumpUntil([&] { return driver.Join(0); }, 8000);
  testing::PumpFor(300);
  EXPECT_FALSE(driver.rescued());
  EXPECT_EQ(windowsAfterSecondClose, 1);
  EXPECT_TRUE(visible);
  EXPECT_EQ(logger_.Lines(), (Lines{"action 0005 0002"}));
  EXPECT_EQ(FindWindowW(kWelcomeConfirmClass, nullptr), nullptr) << "a second dialog was opened";
}

}  // namespace
}  // namespace ferncrest
