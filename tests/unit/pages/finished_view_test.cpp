// The finished page: its two buttons' reports, the product's start and the
// end of the run, and a close from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "page_test_support.h"
#include "pages/finished_view.h"
#include "platform/event_catalogue.h"
#include "support/recording_logger.h"
#include "ui/button_resource.h"
#include "ui/ui_messages.h"

namespace ferncrest {
namespace {

using testing::FakeWorld;
using testing::IndexOf;
using testing::PageHost;
using testing::PumpFor;
using testing::RecordingLogger;
using testing::Skin;
using testing::TakeQuit;

TEST(FinishedViewTest, EachButtonReportsAndEndsTheRun) {
  struct Case {
    bool start;
    const char* event;
    const char* action;
    size_t programs;
  } const cases[] = {
      {true, events::kImmediateUse, "action 0004 0002", 1},
      {false, events::kCloseStartPage, "action 0004 0001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    TakeQuit();
    RecordingLogger logger;
    FakeWorld world;
    PageHost host;
    auto* view = new CFinishedView(host.hwnd, Skin(), world.Services(&logger));
    host.view = view;
    view->SetProductPath(L"C:\\Program Files\\Ferncrest\\Ferncrest.exe");
    ShowWindow(host.hwnd, SW_SHOW);
    const int index = IndexOf(*view, c.start ? view->startButton() : view->closeButton());
    ASSERT_GE(index, 0);
    PostMessageW(host.hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(index), 0);
    PumpFor(200);
    EXPECT_TRUE(TakeQuit()) << "the installer ends";
    EXPECT_FALSE(IsWindowVisible(host.hwnd));
    ASSERT_EQ(world.started.size(), c.programs);
    if (c.programs) {
      EXPECT_EQ(world.started[0], L"C:\\Program Files\\Ferncrest\\Ferncrest.exe");
    }
    const std::vector<std::string> lines = logger.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.action), lines.end());
    bool tracked = false;
    for (const auto& event : logger.Events()) tracked = tracked || event.name == c.event;
    EXPECT_TRUE(tracked);
  }
}

TEST(FinishedViewTest, AClickOutsideTheListIsIgnoredAndACloseFromOutsideEnds) {
  TakeQuit();
  RecordingLogger logger;
  FakeWorld world;
  PageHost host;
  auto* view = new CFinishedView(host.hwnd, Skin(), world.Services(&logger));
  host.view = view;
  ShowWindow(host.hwnd, SW_SHOW);
  PostMessageW(host.hwnd, WM_ELEMENT_CLICK, 9999, 0);
  PumpFor(100);
  EXPECT_FALSE(TakeQuit());
  EXPECT_TRUE(IsWindowVisible(host.hwnd));
  PostMessageW(host.hwnd, WM_CLOSE, 0, 0);
  PumpFor(100);
  EXPECT_TRUE(TakeQuit());
  EXPECT_TRUE(world.started.empty());
  EXPECT_TRUE(logger.Events().empty()) << "a close from outside reports nothing";
}

}  // namespace
}  // namespace ferncrest
