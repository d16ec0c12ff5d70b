// Where elements end up: outsets and aspect at both scales, picture and icon
// rectangles, and layouts placing real elements (or refusing to).
#include <gtest/gtest.h>

#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/progress_resource.h"
#include "ui/spacer_resource.h"
#include "ui_test_support.h"

namespace ferncrest::testing {
namespace {

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST(ElementPlacement, OutsetsAndAspectApplyAtTheCurrentScale) {
  struct Case {
    double scale;
    int outsetX, outsetY;
    double aspect;
    RECT expected;
  };
  const Case cases[] = {
      {1.0, 0, 0, 0.0, {100, 50, 500, 150}},
      {1.0, 10, 5, 0.0, {90, 45, 510, 155}},
      {1.5, 10, 5, 0.0, {85, 43, 515, 157}},
      {1.0, 0, 0, 2.0, {200, 50, 400, 150}},
      {1.5, -10, 0, 2.0, {200, 50, 400, 150}},  // the outset box (115..485) is still wider than 2:1
      {1.0, 0, 0, 8.0, {100, 75, 500, 125}},
  };
  for (const Case& c : cases) {
    ScopedUiScale scale(c.scale);
    CImageResource e(1, nullptr);
    e.outsetX = c.outsetX;
    e.outsetY = c.outsetY;
    e.aspect = c.aspect;
    EXPECT_TRUE(e.SetRect(100, 50, 500, 150));
    EXPECT_TRUE(Same(e.rect, c.expected)) << c.scale << " " << c.aspect << ": " << e.rect.left << "," << e.rect.top
                                          << "," << e.rect.right << "," << e.rect.bottom;
  }
}

TEST(ElementPlacement, PictureRectangleFollowsPlacementButNotARepeatedImage) {
  auto banner = SolidPicture(1200, 600, 0xFF4197FF);
  CImageResource e(1, nullptr);
  const RECT fresh = {0, 0, 50, 20};
  EXPECT_TRUE(Same(e.rect, fresh));
  e.SetImage(banner.get());
  const RECT inFresh = {5, 0, 45, 20};
  EXPECT_TRUE(Same(e.imageRect, inFresh));
  e.SetRect(0, 0, 300, 300);
  const RECT centred = {0, 75, 300, 225};
  EXPECT_TRUE(Same(e.imageRect, centred));
  e.rect = RECT{0, 0, 600, 100};
  e.SetImage(banner.get());  // the same picture again: nothing recomputed
  EXPECT_TRUE(Same(e.imageRect, centred));
  e.SetImage(nullptr);
  e.SetImage(banner.get());
  const RECT refit = {200, 0, 400, 100};
  EXPECT_TRUE(Same(e.imageRect, refit));
}

TEST(ElementPlacement, ButtonIconsSitAtTheirSideAndKeepPlaceWhenDisabled) {
  auto icon = SolidPicture(32, 32, 0xFFFF0000);
  CButtonResource button(1, L"x");
  button.SetStateImage(kStateNormal, icon.get());
  button.SetRect(10, 10, 110, 30);
  const RECT left = {10, 10, 30, 30};
  EXPECT_TRUE(Same(button.iconRect, left));
  button.styles[kStateNormal].iconSide = kIconRight;
  button.SetRect(10, 10, 110, 30);
  const RECT right = {90, 10, 110, 30};
  EXPECT_TRUE(Same(button.iconRect, right));
  button.state = kStateDisabled;
  button.SetStateImage(kStateDisabled, icon.get());
  button.SetRect(200, 200, 300, 240);
  EXPECT_TRUE(Same(button.iconRect, right)) << "the disabled state leaves the icon where it was";
}

TEST(ElementPlacement, LayoutsPlaceNestedElementsAndTheirBackground) {
  ScopedUiScale scale(1.5);
  CLayoutResource root(5, kLayoutVertical);
  CLayoutResource row(5, kLayoutHorizontal);
  CImageResource background(1, nullptr);
  CSpacerResource top(6);
  CButtonResource ok(2, L"ok");
  CSpacerResource gap(6);
  CProgressResource bar;
  bar.SetPercent(37);
  root.background = &background;
  root.marginLeft = root.marginRight = 20;  // 30 at 1.5
  root.AddChild(&top, 1);
  root.AddChild(&row, 1);
  row.AddChild(&ok, 1);
  row.AddChild(&gap, 1);
  row.AddChild(&bar, 2);
  EXPECT_TRUE(root.SetRect(0, 0, 900, 600));
  EXPECT_EQ(root.state, kLayoutVertical);
  EXPECT_TRUE(Same(background.rect, RECT{0, 0, 900, 600}));
  EXPECT_TRUE(Same(top.rect, RECT{30, 0, 870, 300}));
  EXPECT_TRUE(Same(row.rect, RECT{30, 300, 870, 600}));
  EXPECT_TRUE(Same(ok.rect, RECT{30, 300, 240, 600}));
  EXPECT_TRUE(Same(bar.rect, RECT{450, 300, 870, 600}));
  EXPECT_EQ(bar.barRect.right - bar.barRect.left, 420 * 37 / 100) << "the bar follows a new rectangle";
}

TEST(ElementPlacement, FailedChecksLeaveChildrenAndBackgroundWhereTheyWere) {
  CImageResource background(1, nullptr);
  CSpacerResource child(6);
  struct Case {
    const char* what;
    int orientation;
    uint32_t marginTop, marginBottom;
    bool weighted;
    bool ok, backgroundMoves;
  };
  const Case cases[] = {
      {"a child without a weight", kLayoutVertical, 0, 0, false, false, false},
      {"a row lower than its margins", kLayoutHorizontal, 16, 16, true, false, false},
      {"orientation 0 places no child but the background", 0, 0, 0, true, true, true},
  };
  for (const Case& c : cases) {
    background.SetRect(1, 2, 3, 4);
    child.SetRect(5, 6, 7, 8);
    CLayoutResource layout(9, c.orientation);
    layout.background = &background;
    layout.marginTop = c.marginTop;
    layout.marginBottom = c.marginBottom;
    if (c.weighted) {
      layout.AddChild(&child, 1);
    } else {
      layout.children.push_back(&child);
    }
    EXPECT_EQ(layout.SetRect(0, 0, 400, 20), c.ok) << c.what;
    EXPECT_TRUE(Same(layout.rect, RECT{0, 0, 400, 20})) << c.what;
    EXPECT_TRUE(Same(child.rect, RECT{5, 6, 7, 8})) << c.what;
    EXPECT_EQ(Same(background.rect, RECT{0, 0, 400, 20}), c.backgroundMoves) << c.what;
  }
}

}  // namespace
}  // namespace ferncrest::testing
