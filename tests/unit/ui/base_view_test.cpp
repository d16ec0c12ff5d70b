// A view in a real window: hit testing, hover and press states, clicks posted
// on release, painting into the window, and the layered dialog painting.
#include <gtest/gtest.h>

#include "test_window.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"
#include "ui/ui_scale.h"

namespace ferncrest::testing {
namespace {

// Positions in the view's element list, not element ids. They must follow the order of the
// AddElement calls in SetUp, because State and the hit test cases index with them; button A, for
// example, has position 2 and id 21.
enum Index {
  kRoot, kBackground, kButtonA, kButtonB, kText, kText2, kHitImage, kCheckbox, kHidden, kSpacer, kSmallImage, kDisabled,
};

// Returns the element with its own type, so it can be created, placed and added in one expression
// and still have its fields set afterwards.
template <class T>
T* Place(T* element, int l, int t, int r, int b) {
  element->SetRect(l, t, r, b);
  return element;
}

class BaseView : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<TestWindow>(600, 400);
    auto* view = new TestView(window_->hwnd, false);
    window_->view = view;
    view_ = view;
    RECT client;
    // The window is scaled to the display, so the root and the background take the real client
    // size, while the other elements keep fixed pixel positions.
    GetClientRect(window_->hwnd, &client);
    view->AddElement(Place(new CLayoutResource(5, kLayoutVertical), 0, 0, client.right, client.bottom));
    StyleSet back;
    back[kStateNormal].backColor = 0xFFF9F9F9;
    view->AddElement(Place(new CImageResource(1, &back), 0, 0, client.right, client.bottom));
    view->AddElement(Place(new CButtonResource(21, L"A"), 10, 10, 110, 40));
    view->AddElement(Place(new CButtonResource(22, L"B"), 60, 20, 160, 50));
    view->AddElement(Place(new CTextResource(23, nullptr, L"text"), 200, 10, 300, 40));
    view->AddElement(Place(new CTextResource(24, nullptr, L"text 2"), 300, 10, 400, 40));
    view->AddElement(Place(new CImageResource(25, nullptr, kElementHitImage), 10, 100, 110, 140));
    view->AddElement(Place(new CCheckboxResource(26, nullptr, L"box", nullptr, nullptr), 200, 100, 300, 130));
    auto* hidden = Place(new CButtonResource(27, L"hidden"), 400, 100, 500, 130);
    // Hidden elements stay in the list and still take hits, which several tests rely on.
    hidden->visible = 0;
    view->AddElement(hidden);
    view->AddElement(Place(new CSpacerResource(10), 10, 200, 110, 240));
    view->AddElement(Place(new CImageResource(28, nullptr), 200, 200, 300, 240));
    auto* disabled = Place(new CButtonResource(29, L"off"), 400, 200, 500, 240);
    disabled->state = kStateDisabled;
    view->AddElement(disabled);
    ShowWindow(window_->hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(window_->hwnd);
    // Finishes the first paint and any waiting messages here, so they cannot be mistaken for the
    // effect of a test's own messages.
    PumpPending();
  }
  void TearDown() override {
    window_.reset();
    // Creating the window set the scale for the display, and that setting outlives the window, so
    // it is put back for later tests.
    SetUiScale(1.0);
  }

  int State(int index) const { return view_->elements[index]->state; }

  // Sends MESSAGE at (X, Y) and tells whether the view asked for a repaint.
  bool Send(UINT message, int x, int y) {
    // Clears any update region left from before, so a region found after the message must come
    // from the message itself. SendMessageW returns only when the view has handled it.
    ValidateRect(window_->hwnd, nullptr);
    SendMessageW(window_->hwnd, message, message == WM_MOUSEMOVE ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    return GetUpdateRect(window_->hwnd, nullptr, FALSE) != FALSE;
  }

  std::unique_ptr<TestWindow> window_;
  // Points to the view set on window_, so it must not be used once TearDown has reset the window.
  TestView* view_ = nullptr;
};

TEST_F(BaseView, HitTestFindsTheFrontmostNonPictureElement) {
  struct Case {
    int x, y, index;
    const char* what;
  };
  // The first element under the point that is neither a layout nor a plain picture wins. Plain
  // pictures are only a fallback, and among them the last one wins, so (250, 220) gives the small
  // picture and not the background. The point (110, 15) uses y 15 because button B starts at y 20
  // and would otherwise take the hit.
  const Case cases[] = {
      {5, 5, kBackground, "only the background picture"},
      {70, 30, kButtonA, "overlapping buttons: the earlier one wins"},
      {150, 45, kButtonB, "the second button outside the first"},
      {110, 15, kBackground, "right edges are outside"},
      {109, 39, kButtonA, "the last pixel inside"},
      {250, 20, kText, "a text"},
      {50, 120, kHitImage, "a picture that takes hits"},
      {250, 110, kCheckbox, "a checkbox"},
      {450, 110, kHidden, "a hidden button still takes hits"},
      {50, 220, kSpacer, "a spacer"},
      {250, 220, kSmallImage, "a later picture replaces an earlier candidate"},
      {450, 220, kDisabled, "a disabled button"},
  };
  for (const Case& c : cases) EXPECT_EQ(view_->HitTest(MAKELPARAM(c.x, c.y)), c.index) << c.what;

  // A view with only a layout under the point gives 0, the same value as the layout's own
  // position.
  TestView bare(window_->hwnd, false);
  bare.AddElement(new CLayoutResource(5, kLayoutVertical));
  bare.elements[0]->SetRect(0, 0, 600, 400);
  EXPECT_EQ(bare.HitTest(MAKELPARAM(20, 20)), 0) << "layouts are never hit";
}

TEST_F(BaseView, HoverFollowsTheMouseAndRepaintsOnlyOnChanges) {
  EXPECT_TRUE(Send(WM_MOUSEMOVE, 70, 30));
  EXPECT_EQ(State(kButtonA), kStateHover);
  EXPECT_EQ(view_->hoverIndex, kButtonA);
  EXPECT_FALSE(Send(WM_MOUSEMOVE, 72, 31)) << "staying on one element changes nothing";

  EXPECT_TRUE(Send(WM_MOUSEMOVE, 150, 45));
  EXPECT_EQ(State(kButtonA), kStateNormal);
  EXPECT_EQ(State(kButtonB), kStateHover);

  EXPECT_TRUE(Send(WM_MOUSEMOVE, 250, 20)) << "onto a text: the button returns to normal";
  EXPECT_EQ(State(kButtonB), kStateNormal);
  // The element under the mouse changes, but no button changes its state, so no repaint is due.
  EXPECT_FALSE(Send(WM_MOUSEMOVE, 350, 20)) << "from one text to another";

  EXPECT_TRUE(Send(WM_MOUSEMOVE, 450, 110)) << "a hidden button becomes hovered";
  EXPECT_EQ(State(kHidden), kStateHover);
  EXPECT_TRUE(Send(WM_MOUSEMOVE, 5, 5)) << "onto the background picture";
  EXPECT_EQ(State(kHidden), kStateNormal);
  // SetUp made this button disabled. The hover update goes through all buttons, not just the one
  // the mouse left, and so resets it.
  EXPECT_EQ(State(kDisabled), kStateNormal) << "every other button becomes normal, a disabled one too";
}

TEST_F(BaseView, ANewlyEnteredWindowOnlyUpdatesWhatTheMouseIsOver) {
  // Nothing is hovered yet (-1): entering over a picture changes nothing.
  EXPECT_FALSE(Send(WM_MOUSEMOVE, 5, 5));
  // Unlike in the test above, no button update ran, so the disabled state survives.
  EXPECT_EQ(State(kDisabled), kStateDisabled);
  // The position is remembered even without a repaint, because the next move is compared with it.
  EXPECT_EQ(view_->hoverIndex, kBackground);
}

TEST_F(BaseView, PressAndReleaseOnAButtonPostsItsClick) {
  EXPECT_TRUE(Send(WM_LBUTTONDOWN, 70, 30));
  EXPECT_EQ(State(kButtonA), kStatePressed);
  Send(WM_LBUTTONUP, 71, 31);
  EXPECT_TRUE(view_->clicks.empty()) << "the click is posted, not sent";
  // The posted click reaches the view only when the message queue is pumped.
  ASSERT_TRUE(PumpUntil([&] { return !view_->clicks.empty(); }, 2000));
  // The click carries the element's position, not its id 21, and the point of the release, not
  // that of the press.
  EXPECT_EQ(view_->clicks[0].first, static_cast<WPARAM>(kButtonA));
  EXPECT_EQ(view_->clicks[0].second, MAKELPARAM(71, 31));
}

TEST_F(BaseView, ReleasesPostClicksForButtonsOnly) {
  struct Case {
    int x, y;
    bool click;
    const char* what;
  };
  const Case cases[] = {
      {150, 45, true, "a button the press did not start on"},
      {450, 220, true, "a disabled button (its view decides)"},
      {450, 110, true, "a hidden button"},
      {250, 20, false, "a text"},
      {250, 110, false, "a checkbox"},
      {50, 120, false, "a picture"},
  };
  for (const Case& c : cases) {
    view_->clicks.clear();
    Send(WM_LBUTTONUP, c.x, c.y);
    // A case with a click ends as soon as it arrives. A case without one waits the full 100 ms, so
    // that a click posted by mistake would still be seen.
    PumpUntil([&] { return !view_->clicks.empty(); }, c.click ? 2000 : 100);
    EXPECT_EQ(view_->clicks.size(), c.click ? 1u : 0u) << c.what;
  }
}

TEST_F(BaseView, BringToFrontShowsTopmostAndAPagePressEndsIt) {
  // Hidden first, so that being visible again proves the message was handled.
  ShowWindow(window_->hwnd, SW_HIDE);
  PostMessageW(window_->hwnd, WM_BRING_TO_FRONT, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window_->hwnd) != FALSE; }, 2000));
  EXPECT_TRUE(GetWindowLongW(window_->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  Send(WM_LBUTTONDOWN, 70, 30);
  EXPECT_FALSE(GetWindowLongW(window_->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(BaseView, PaintBlitsEveryElementAndValidatesTheWindow) {
  InvalidateRect(window_->hwnd, nullptr, TRUE);
  const int before = view_->paints;
  // UpdateWindow sends WM_PAINT straight to the window procedure, so the paint count can be
  // checked without pumping messages.
  UpdateWindow(window_->hwnd);
  EXPECT_EQ(view_->paints, before + 1);
  EXPECT_FALSE(GetUpdateRect(window_->hwnd, nullptr, FALSE));
  HDC dc = GetDC(window_->hwnd);
  EXPECT_EQ(GetPixel(dc, 580, 380), RGB(0xF9, 0xF9, 0xF9));
  // The point lies inside button A and left of x 60, where button B begins, so the overlap does
  // not matter.
  EXPECT_EQ(GetPixel(dc, 30, 25), RGB(0x41, 0x97, 0xFF));  // button A, normal
  ReleaseDC(window_->hwnd, dc);
}

TEST_F(BaseView, ADialogPressOutsideAButtonNeitherDragsNorChangesStates) {
  TestWindow dialog(400, 200, window_->hwnd, L"FerncrestUiTestDialog");
  auto* view = new TestView(dialog.hwnd, true);
  dialog.view = view;
  view->AddElement(Place(new CLayoutResource(5, kLayoutVertical), 0, 0, 400, 200));
  view->AddElement(Place(new CTextResource(1, nullptr, L"message"), 10, 10, 200, 50));
  view->AddElement(Place(new CButtonResource(2, L"ok"), 10, 100, 110, 130));
  ShowWindow(dialog.hwnd, SW_SHOWNOACTIVATE);
  RECT before, after;
  GetWindowRect(dialog.hwnd, &before);
  // The point is on the text, outside the button. If the press started a drag, the window
  // rectangle could change before the second reading.
  SendMessageW(dialog.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 20));
  GetWindowRect(dialog.hwnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(view->elements[2]->state, kStateNormal);
  SendMessageW(dialog.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 110));
  EXPECT_EQ(view->elements[2]->state, kStatePressed);
}

TEST_F(BaseView, LayeredPaintingMakesTheDialogALayeredWindow) {
  TestWindow dialog(400, 200, window_->hwnd, L"FerncrestUiTestDialog");
  auto* view = new TestView(dialog.hwnd, true);
  dialog.view = view;
  StyleSet back;
  back[kStateNormal].backColor = 0xFFF9F9F9;
  back[kStateNormal].cornerRadius = 4;
  RECT client;
  GetClientRect(dialog.hwnd, &client);
  view->AddElement(Place(new CLayoutResource(5, kLayoutVertical), 0, 0, client.right, client.bottom));
  view->AddElement(Place(new CImageResource(1, &back), 0, 0, client.right, client.bottom));
  // The window is created without the layered style, so finding it after the paint shows that
  // painting added it.
  EXPECT_FALSE(GetWindowLongW(dialog.hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  ShowWindow(dialog.hwnd, SW_SHOWNOACTIVATE);
  InvalidateRect(dialog.hwnd, nullptr, FALSE);
  UpdateWindow(dialog.hwnd);
  EXPECT_EQ(view->paints, 1);
  EXPECT_TRUE(GetWindowLongW(dialog.hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  // Layered painting has to validate the window as well, or Windows would keep sending WM_PAINT.
  EXPECT_FALSE(GetUpdateRect(dialog.hwnd, nullptr, FALSE));
}

TEST_F(BaseView, UpdateButtonStatesReportsWhetherAnythingChanged) {
  EXPECT_TRUE(view_->UpdateButtonStates(kButtonA, WM_ELEMENT_CLICK));  // the disabled button became normal
  // All buttons are normal by now, so repeating the call finds nothing to change.
  EXPECT_FALSE(view_->UpdateButtonStates(kButtonA, WM_ELEMENT_CLICK));
  EXPECT_TRUE(view_->UpdateButtonStates(kButtonA, WM_LBUTTONDOWN));
  // The button is already pressed, so a second press reports no change.
  EXPECT_FALSE(view_->UpdateButtonStates(kButtonA, WM_LBUTTONDOWN));
  EXPECT_TRUE(view_->UpdateButtonStates(kButtonA, WM_ELEMENT_CLICK));  // a click returns it to normal
  EXPECT_EQ(State(kButtonA), kStateNormal);
}

// The search goes by id, so 22 gives the element at position 3. An unknown id gives null.
TEST_F(BaseView, FindElementGivesTheFirstWithAnId) {
  EXPECT_EQ(view_->FindElement(22), view_->elements[kButtonB]);
  EXPECT_EQ(view_->FindElement(5), view_->elements[kRoot]);
  EXPECT_EQ(view_->FindElement(999), nullptr);
}

}  // namespace
}  // namespace ferncrest::testing
