// Real pointer events from tests/peers/ui_pointer.sh (xdotool): a press on a
// text drags the window through the system's move loop, which ends on the
// release; then a real click on a button arrives as WM_ELEMENT_CLICK. Without
// the script (no FERNCREST_POINTER_HANDSHAKE) the test is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "test_window.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_scale.h"
#include "util/core/utf8.h"

namespace ferncrest::testing {
namespace {

TEST(PointerDrag, PressOnATextDragsTheWindowAndAClickOnAButtonIsPosted) {
  const char* handshake = std::getenv("FERNCREST_POINTER_HANDSHAKE");
  if (!handshake) GTEST_SKIP() << "needs the pointer script (tests/peers/ui_pointer.sh)";
  TestWindow window(600, 400);
  auto* view = new TestView(window.hwnd, false);
  window.view = view;
  RECT client;
  GetClientRect(window.hwnd, &client);
  view->AddElement(new CLayoutResource(5, kLayoutVertical));
  view->elements[0]->SetRect(0, 0, client.right, client.bottom);
  StyleSet back;
  back[kStateNormal].backColor = 0xFFF9F9F9;
  view->AddElement(new CImageResource(1, &back));
  view->elements[1]->SetRect(0, 0, client.right, client.bottom);
  view->AddElement(new CTextResource(2, nullptr, L"drag"));
  view->elements[2]->SetRect(10, 10, 60, 30);
  view->AddElement(new CButtonResource(3, L"ok"));
  view->elements[3]->SetRect(70, 10, 130, 40);

  // Top left of the screen, clear of the centred windows of other suites.
  SetWindowPos(window.hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  view->ShowOnTop(window.hwnd, TRUE);
  UpdateWindow(window.hwnd);
  PumpUntil([] { return false; }, 300);
  RECT before;
  GetWindowRect(window.hwnd, &before);
  ASSERT_EQ(before.left, 0);

  // The script presses at (30, 20), moves by (40, 30), releases, then clicks
  // the button where it is after the move.
  ASSERT_TRUE(WriteWholeFile(Utf8ToWide(handshake), "ready\n"));
  bool pressed = false;
  const bool done = PumpUntil(
      [&] {
        pressed = pressed || view->elements[3]->state == kStatePressed;
        return !view->clicks.empty();
      },
      30000);
  RECT after;
  GetWindowRect(window.hwnd, &after);
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 30);
  EXPECT_EQ(view->elements[2]->state, kStateNormal);
  ASSERT_TRUE(done) << "no click arrived";
  EXPECT_EQ(view->clicks[0].first, 3u);
  EXPECT_EQ(view->HitTest(view->clicks[0].second), 3);
}

}  // namespace
}  // namespace ferncrest::testing
