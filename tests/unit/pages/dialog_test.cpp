// The dialog machinery through the cancel confirmation: its template, its
// buttons' reports and result, the ways it ends, and the nested loop around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "page_test_support.h"
#include "pages/modal_dialog.h"
#include "pages/page_messages.h"
#include "pages/warn_window.h"
#include "support/recording_logger.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_scale.h"
#include "ui_test_support.h"

namespace ferncrest {
namespace {

using testing::ClickDialogButton;
using testing::DialogDriver;
using testing::PageHost;
using testing::PixelSurface;
using testing::RecordingLogger;
using testing::Skin;
using testing::TakeQuit;
using Lines = std::vector<std::string>;

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShowWindow(host_.hwnd, SW_SHOW);
    TakeQuit();
  }
  void TearDown() override { EXPECT_FALSE(TakeQuit()) << "a WM_QUIT leaked out of the dialog's loop"; }

  RecordingLogger logger_;
  PageHost host_;
};

TEST_F(DialogTest, TemplateRectanglesAtScaleOne) {
  WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
  if (GetUiScale() != 1.0) GTEST_SKIP() << "display factor " << GetUiScale();
  const DialogElements& parts = dialog.warnView()->parts;
  struct Case {
    const char* name;
    const IBaseResource* element;
    RECT rect;
  } const cases[] = {
      {"title", parts.title, {10, 5, 376, 25}},      {"close", parts.close, {376, 8, 390, 22}},
      {"icon", parts.icon, {24, 46, 55, 86}},        {"heading", parts.heading, {71, 46, 376, 86}},
      {"hint", parts.hint, {71, 86, 376, 145}},      {"confirm", parts.first, {213, 150, 288, 179}},
      {"cancel", parts.second, {301, 150, 376, 179}}, {"root", parts.root, {0, 0, 400, 200}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(c.element->rect, c.rect)) << c.name << " " << Text(c.element->rect);
  EXPECT_EQ(parts.icon->id, 5);
  EXPECT_EQ(parts.heading->text, L"确定要取消安装吗？");
  EXPECT_EQ(parts.first->text, L"确认");
  EXPECT_EQ(parts.second->text, L"取消");
}

TEST_F(DialogTest, DrawsOpaqueInsideItsRoundedFrameOnly) {
  WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
  if (GetUiScale() != 1.0) GTEST_SKIP() << "display factor " << GetUiScale();
  PixelSurface surface(400, 200);
  for (IBaseResource* element : dialog.view->elements) element->Draw(surface.dc());
  EXPECT_EQ(surface.Alpha(0, 0), 0) << "corner outside the radius";
  EXPECT_EQ(surface.Alpha(399, 199), 0);
  EXPECT_EQ(surface.At(200, 15) & 0xFFFFFF, 0xF9F9F9u) << "title bar";
  EXPECT_EQ(surface.At(305, 154) & 0xFFFFFF, 0x4197FFu) << "the blue second button";
  EXPECT_EQ(surface.At(217, 154) & 0xFFFFFF, 0xF2F2F2u) << "the grey first button";
  EXPECT_EQ(surface.At(300, 164) & 0xFFFFFF, 0xFFFFFFu) << "the gap between the buttons";
}

TEST_F(DialogTest, EachButtonReportsWithItsPageCodeAndOnlyConfirmGivesTheResult) {
  struct Case {
    int32_t mode;
    int32_t button;
    Lines lines;
    bool result;
  } const cases[] = {
      {1, 1, {"action 0005 0001"}, true},  {1, 2, {"action 0005 0002"}, false},
      {1, 3, {"action 0005 0002"}, false}, {2, 1, {"action 0006 0001"}, true},
      {2, 2, {"action 0006 0002"}, false}, {7, 3, {"action 0006 0002"}, false},
  };
  for (const Case& c : cases) {
    logger_.Forget();
    WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
    dialog.warnView()->mode = c.mode;
    DialogDriver driver(kWelcomeConfirmClass, [&](HWND d) { ClickDialogButton(d, c.button); });
    const bool result = RunModalDialog(host_.hwnd, dialog.hwnd, WM_CANCEL_CONFIRMED);
    ASSERT_TRUE(driver.Join());
    EXPECT_FALSE(driver.rescued()) << "mode " << c.mode << " button " << c.button;
    EXPECT_EQ(result, c.result) << "mode " << c.mode << " button " << c.button;
    EXPECT_EQ(logger_.Lines(), c.lines) << "mode " << c.mode << " button " << c.button;
    EXPECT_FALSE(IsWindowVisible(dialog.hwnd));
  }
}

TEST_F(DialogTest, ClosedFromOutsideEndsTheLoopWithNoResultAndNoReport) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
  } const cases[] = {{"WM_CLOSE", WM_CLOSE, 0}, {"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE}};
  for (const Case& c : cases) {
    logger_.Forget();
    WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
    DialogDriver driver(kWelcomeConfirmClass, [&](HWND d) { PostMessageW(d, c.message, c.wParam, 0); });
    EXPECT_FALSE(RunModalDialog(host_.hwnd, dialog.hwnd, WM_CANCEL_CONFIRMED)) << c.name;
    ASSERT_TRUE(driver.Join());
    EXPECT_FALSE(driver.rescued()) << c.name;
    EXPECT_TRUE(logger_.Lines().empty()) << c.name;
  }
}

TEST_F(DialogTest, DeletingTheDialogRemovesItsWindow) {
  HWND window = nullptr;
  {
    WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
    window = dialog.hwnd;
    ASSERT_TRUE(IsWindow(window));
  }
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(DialogTest, OwnerStillPaintsWhileTheDialogRuns) {
  WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
  bool painted = false;
  DialogDriver driver(kWelcomeConfirmClass, [&](HWND d) {
    const LONG before = host_.paints;
    InvalidateRect(host_.hwnd, nullptr, TRUE);
    painted = testing::WaitFor([&] { return host_.paints > before; }, 2000);
    ClickDialogButton(d, 2);
  });
  EXPECT_FALSE(RunModalDialog(host_.hwnd, dialog.hwnd, WM_CANCEL_CONFIRMED));
  ASSERT_TRUE(driver.Join());
  EXPECT_TRUE(painted) << "the owner's WM_PAINT was not dispatched by the nested loop";
}

TEST_F(DialogTest, CentredOverTheOwnerAndKeptInTheWorkArea) {
  RECT area;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  RECT own;
  GetWindowRect(host_.hwnd, &own);
  const int ow = own.right - own.left, oh = own.bottom - own.top;
  struct Case {
    const char* name;
    int ownerX, ownerY;
  } const cases[] = {{"centred", own.left, own.top}, {"owner off the left", area.left - ow + 50, own.top},
                     {"owner off the bottom", own.left, area.bottom - 20}};
  for (const Case& c : cases) {
    SetWindowPos(host_.hwnd, nullptr, c.ownerX, c.ownerY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
    RECT seen = {};
    DialogDriver driver(kWelcomeConfirmClass, [&](HWND d) {
      GetWindowRect(d, &seen);
      ClickDialogButton(d, 2);
    });
    RunModalDialog(host_.hwnd, dialog.hwnd, WM_CANCEL_CONFIRMED);
    ASSERT_TRUE(driver.Join());
    const int dw = seen.right - seen.left, dh = seen.bottom - seen.top;
    int x = c.ownerX + (ow - dw) / 2, y = c.ownerY + (oh - dh) / 2;
    x = std::max<int>(area.left, std::min<int>(x, area.right - dw));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - dh));
    EXPECT_EQ(seen.left, x) << c.name;
    EXPECT_EQ(seen.top, y) << c.name;
    EXPECT_GE(seen.left, area.left) << c.name;
    EXPECT_LE(seen.bottom, area.bottom) << c.name;
    RECT after;
    GetWindowRect(host_.hwnd, &after);
    EXPECT_EQ(after.left, c.ownerX) << c.name << ": the main window moved";
  }
  SetWindowPos(host_.hwnd, nullptr, own.left, own.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

TEST_F(DialogTest, AProgramQuitEndsTheLoopAndStaysForTheMainLoop) {
  WarnWindow dialog(host_.hwnd, kWelcomeConfirmClass, Skin(), &logger_);
  const DWORD thread = GetCurrentThreadId();
  DialogDriver driver(kWelcomeConfirmClass, [&](HWND) { PostThreadMessageW(thread, WM_QUIT, 7, 0); });
  EXPECT_FALSE(RunModalDialog(host_.hwnd, dialog.hwnd, WM_CANCEL_CONFIRMED));
  // Its host would now delete it; hidden, the driver leaves it be.
  ShowWindow(dialog.hwnd, SW_HIDE);
  ASSERT_TRUE(driver.Join());
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
}  // namespace ferncrest
