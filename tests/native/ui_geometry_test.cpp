/*
 * Checks the pixel arithmetic behind drawing and window placement. The ElementGeometry tests cover
 * rectangles derived from a box, such as fitted pictures, icons, progress bars and rounded
 * corners, and the WindowFit tests cover the window's size and origin. Most expected values are
 * worked out by hand, with rounding cases among them, because a change from rounding to truncation
 * moves an edge by a pixel.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ui/core/element_geometry.h"
#include "ui/core/window_fit.h"

namespace ferncrest {

// Defined in ui_layout_test.cpp, so both files must be linked into the same test program. It stays
// outside the unnamed namespace, as a declaration inside would name a different function.
std::ostream& operator<<(std::ostream& out, const UiRect& r);

namespace {

TEST(ElementGeometry, OutsetsGrowOrShrinkByTheScaledAmount) {
  EXPECT_EQ(OutsetRect({10, 20, 110, 40}, 1.0, 5, 3), (UiRect{5, 17, 115, 43}));
  // The amounts lose their fraction towards zero, 7 and -4. The negative one moves top and bottom
  // inwards: 20 + 4 = 24 and 40 - 4 = 36.
  EXPECT_EQ(OutsetRect({10, 20, 110, 40}, 1.5, 5, -3), (UiRect{3, 24, 117, 36}));  // trunc(7.5), trunc(-4.5)
}

TEST(ElementGeometry, AspectReducesTheBoxCentred) {
  struct Case {
    UiRect box;
    double aspect;
    UiRect expected;
  };
  // The first box is 100 high, so aspect 2.0 allows a width of 200; the spare 200 is halved,
  // giving left 100 and right 300. In the third, the edges 10.5 and 210.5 both round up, which
  // keeps the width at exactly 200.
  const Case cases[] = {
      {{0, 0, 400, 100}, 2.0, {100, 0, 300, 100}},     // too wide: keeps top and bottom
      {{0, 0, 100, 400}, 2.0, {0, 175, 100, 225}},     // too high: keeps left and right
      {{10, 10, 211, 110}, 2.0, {11, 10, 211, 110}},   // e = 0.5 rounds the left edge up
      {{0, 0, 200, 100}, 2.0, {0, 0, 200, 100}},       // exact ratio
      {{0, 0, 300, 100}, 0.0, {0, 0, 300, 100}},       // no aspect
      {{0, 0, 300, 100}, 1e-9, {0, 0, 300, 100}},      // within the tolerance of 0
      {{0, 0, 300, 0}, 2.0, {0, 0, 300, 0}},           // no height: left as it is
  };
  for (const Case& c : cases) EXPECT_EQ(AspectRect(c.box, c.aspect), c.expected) << c.box << " " << c.aspect;
}

TEST(ElementGeometry, PicturesKeepTheirProportionsCentred) {
  struct Case {
    UiRect rect;
    double iw, ih;
    UiRect expected;
  };
  // The smaller of the two ratios sets the scale, and small pictures are enlarged: 32 x 32 in a
  // box of 100 x 300 becomes 100 x 100, with 100 free above and below. A side of 0 gives an empty
  // rectangle at the box's top left corner.
  const Case cases[] = {
      {{0, 0, 600, 400}, 1200, 800, {0, 0, 600, 400}},
      {{0, 0, 600, 200}, 240, 240, {200, 0, 400, 200}},
      {{10, 0, 110, 300}, 32, 32, {10, 100, 110, 200}},
      {{0, 0, 101, 50}, 60, 60, {26, 0, 76, 50}},  // 25.5 rounds up
      {{5, 5, 5, 40}, 60, 60, {5, 5, 5, 5}},       // no width
      {{5, 5, 40, 40}, 0, 60, {5, 5, 5, 5}},       // unreadable picture
  };
  for (const Case& c : cases) EXPECT_EQ(FitPicture(c.rect, c.iw, c.ih), c.expected) << c.rect;
}

TEST(ElementGeometry, IconsSitAtOneEdgeVerticallyCentred) {
  EXPECT_EQ(IconRect({0, 0, 100, 30}, 32, 32, false), (UiRect{0, 0, 30, 30}));
  EXPECT_EQ(IconRect({0, 0, 100, 30}, 32, 32, true), (UiRect{70, 0, 100, 30}));
  // The icon is limited by the width of 20 here, so the 20 pixels of height left over are split
  // into 10 above and 10 below.
  EXPECT_EQ(IconRect({0, 10, 20, 50}, 32, 32, false), (UiRect{0, 20, 20, 40}));
  EXPECT_EQ(IconRect({0, 0, 0, 30}, 32, 32, true), (UiRect{0, 0, 0, 0}));
}

TEST(ElementGeometry, ProgressBarIsThePercentOfTheTrack) {
  struct Case {
    UiRect track;
    uint32_t percent;
    int right;
  };
  // The width is rounded down: 250 * 37 / 100 = 92.5 gives 92, and 99 percent of 3 pixels gives 2.
  // The track's left edge is added afterwards, so half of 500 from 30 ends at 280.
  const Case cases[] = {
      {{0, 0, 250, 10}, 37, 92}, {{0, 0, 250, 10}, 0, 0}, {{0, 0, 250, 10}, 100, 250},
      {{30, 5, 530, 15}, 50, 280}, {{0, 0, 3, 10}, 99, 2},
  };
  for (const Case& c : cases) {
    const UiRect bar = ProgressBarRect(c.track, c.percent);
    EXPECT_EQ(bar, (UiRect{c.track.left, c.track.top, c.right, c.track.bottom})) << c.percent;
  }
}

TEST(ElementGeometry, RoundedPathClampsTheArcSquareToTheSmallerSide) {
  // The arguments are x, y, width, height and the side of the arc square. A side of 200 is cut to
  // the height of 10, which turns the ends into half circles.
  const auto pill = RoundedPathArcs(0, 0, 250, 10, 200);
  EXPECT_EQ(pill[0].width, 10);
  EXPECT_EQ(pill[1].x, 250 - 10 - 1);
  EXPECT_EQ(pill[2].y, 10 - 10 - 1);
  const auto corners = RoundedPathArcs(4, 6, 100, 50, 8);
  // The arcs run clockwise from the top left corner. Right and bottom ones end one pixel inside
  // the box: 4 + 100 - 8 - 1 = 95 and 6 + 50 - 8 - 1 = 47.
  const float expected[4][4] = {{4, 6, 180, 90}, {95, 6, 270, 90}, {95, 47, 0, 90}, {4, 47, 90, 90}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, expected[i][0]) << i;
    EXPECT_EQ(corners[i].y, expected[i][1]) << i;
    EXPECT_EQ(corners[i].start, expected[i][2]) << i;
    EXPECT_EQ(corners[i].sweep, expected[i][3]) << i;
    EXPECT_EQ(corners[i].width, 8) << i;
  }
}

TEST(ElementGeometry, ArcSquareOfTwentyUsesTwentyOneEndingOnTheSameEdges) {
  const auto arcs = RoundedPathArcs(0, 0, 100, 60, 20);
  EXPECT_EQ(arcs[0].width, 20);
  // With 21 instead of 20 the origin has to move back by one, to x = 100 - 21 - 1 = 78, so that
  // the edge stays at 99.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(arcs[i].width, 21) << i;
  EXPECT_EQ(arcs[1].x + arcs[1].width, 0 + 100 - 1);  // 20-square ends at x + w - 1 too
  EXPECT_EQ(arcs[2].y + arcs[2].height, 0 + 60 - 1);
  EXPECT_EQ(arcs[3].x, 0);
}

TEST(WindowFit, ScalesTheDesignSizeByTheDisplayFactorNeverBelowIt) {
  struct Case {
    long workW, workH;
    double dpi;
    double width, height, factor;
  };
  const Case cases[] = {
      {1280, 770, 1.0, 600, 400, 1.0},
      {1280, 770, 1.5, 900, 600, 1.5},
      {1280, 770, 0.75, 600, 400, 1.0},   // never smaller than designed
      {768, 1024, 1.25, 750, 500, 1.25},  // portrait work area: by the width
      {800, 800, 0.5, 600, 400, 1.0},     // square counts as portrait
  };
  for (const Case& c : cases) {
    const WindowFit fit = FitDesignSize(600, 400, c.workW, c.workH, c.dpi);
    EXPECT_DOUBLE_EQ(fit.width, c.width) << c.dpi;
    EXPECT_DOUBLE_EQ(fit.height, c.height) << c.dpi;
    EXPECT_DOUBLE_EQ(fit.factor, c.factor) << c.dpi;
  }
  // A design width of 0 cannot be scaled, and the factor falls back to 1.0.
  const WindowFit none = FitDesignSize(0, 400, 1280, 770, 1.5);
  EXPECT_DOUBLE_EQ(none.factor, 1.0);
}

TEST(WindowFit, CentresOnTheFarEdgesOnly) {
  EXPECT_EQ(CentredOrigin(1280, 600), 340);
  EXPECT_EQ(CentredOrigin(771, 400), 185);  // integer half of the work area
  // Half of 401 is 200.5 and rounds up to 201 before it is subtracted, giving 199.
  EXPECT_EQ(CentredOrigin(800, 401), 400 - 201);
  EXPECT_EQ(RoundedExtent(599.5), 600);
  EXPECT_EQ(RoundedExtent(599.4), 599);
}

}  // namespace
}  // namespace ferncrest
