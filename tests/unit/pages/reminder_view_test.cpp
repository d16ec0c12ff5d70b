// The installed-version page in a real 400 x 200 window: its layout, its
// report, its three choices and a close from outside.
#include "pages/reminder_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_test_support.h"
#include "pages/install_flags.h"
#include "support/recording_logger.h"
#include "ui/button_resource.h"
#include "ui/ui_messages.h"
#include "ui/ui_scale.h"

namespace ferncrest {
namespace {

using testing::FakeWorld;
using testing::PageHost;
using testing::RecordingLogger;
using testing::TakeQuit;
using Lines = std::vector<std::string>;

constexpr wchar_t kProduct[] = L"C:\\Program Files\\Velmor\\Ferncrest\\Ferncrest.exe";

class ReminderViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new PageHost(400, 200); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    IsReinstall = 1;
    ShowWindow(host_->hwnd, SW_SHOW);
    view_ = new CReminderView(host_->hwnd, testing::Skin(), world_.Services(&logger_));
    view_->SetProductPath(kProduct);
    host_->view = view_;
    host_->shownPages.clear();
    TakeQuit();
  }
  void TearDown() override {
    host_->view = nullptr;
    delete view_;
    IsReinstall = 0;
    TakeQuit();
  }

  static PageHost* host_;
  RecordingLogger logger_;
  FakeWorld world_;
  CReminderView* view_ = nullptr;
};

PageHost* ReminderViewTest::host_ = nullptr;

TEST_F(ReminderViewTest, LaidOutAtTheWindowsDialogSize) {
  if (GetUiScale() != 1.0) GTEST_SKIP() << "display factor " << GetUiScale();
  struct Case {
    const char* name;
    const IBaseResource* element;
    RECT rect;
  } const cases[] = {{"open", view_->parts().first, {213, 150, 288, 179}},
                     {"install", view_->parts().second, {301, 150, 376, 179}},
                     {"close", view_->parts().close, {376, 8, 390, 22}}};
  for (const Case& c : cases) EXPECT_TRUE(EqualRect(&c.element->rect, &c.rect)) << c.name;
  EXPECT_EQ(view_->parts().first->text, L"打开");
  EXPECT_EQ(view_->parts().second->text, L"安装");
}

TEST_F(ReminderViewTest, ReportsItsDisplayAsAReinstall) {
  EXPECT_EQ(logger_.Lines(), (Lines{"vInstallPage is_reinstall=true windows_name=覆盖安装"}));
}

TEST_F(ReminderViewTest, EachChoiceReportsAndActs) {
  struct Case {
    const char* name;
    int button;  // 1 open, 2 install, 3 close, 0 WM_CLOSE from outside
    Lines lines;
    std::vector<std::wstring> started;
    std::vector<WPARAM> pages;
    bool quits;
  } const cases[] = {
      {"open", 1, {"vReInstallOpera event_name=打开软件"}, {kProduct}, {}, true},
      {"install", 2, {"vReInstallOpera event_name=直接安装"}, {}, {1}, false},
      {"close", 3, {"vReInstallOpera event_name=关闭"}, {}, {}, true},
      {"closed from outside", 0, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    logger_.Forget();
    if (c.button) {
      const int index = testing::IndexOf(*view_, c.button, kElementButton);
      ASSERT_GE(index, 0);
      PostMessageW(host_->hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(index), 0);
    } else {
      PostMessageW(host_->hwnd, WM_CLOSE, 0, 0);
    }
    testing::PumpFor(50);
    EXPECT_EQ(logger_.Lines(), c.lines) << c.name;
    EXPECT_EQ(world_.started, c.started) << c.name;
    EXPECT_EQ(host_->shownPages, c.pages) << c.name;
    EXPECT_EQ(TakeQuit(), c.quits) << c.name;
    EXPECT_EQ(IsWindowVisible(host_->hwnd) != 0, !c.quits) << c.name;
    EXPECT_TRUE(IsWindow(host_->hwnd)) << c.name;
    world_.started.clear();
  }
}

TEST_F(ReminderViewTest, ClicksOnOtherElementsOrOutsideTheListDoNothing) {
  logger_.Forget();
  for (WPARAM index : {WPARAM{0}, static_cast<WPARAM>(view_->elements.size()), static_cast<WPARAM>(-1)}) {
    SendMessageW(host_->hwnd, WM_ELEMENT_CLICK, index, 0);
  }
  EXPECT_TRUE(logger_.Lines().empty());
  EXPECT_FALSE(TakeQuit());
}

}  // namespace
}  // namespace ferncrest
