/*
 * Checks how PlaceLayoutChildren divides a rectangle among children stacked vertically or set in a
 * row. Margins and gaps are scaled and taken off first, and the remaining length is shared by
 * weight. The tests compare both the LayoutOutcome and the placed list, since a failure must also
 * leave that list empty.
 */
#include "ui/core/layout_placement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ferncrest {

// Found by GoogleTest through the namespace of UiRect, so failures show coordinates instead of raw
// bytes. ui_geometry_test.cpp uses this definition too, so it must keep external linkage.
std::ostream& operator<<(std::ostream& out, const UiRect& r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

TEST(LayoutPlacement, SharesTheLengthByWeight) {
  struct Case {
    const char* name;
    UiRect rect;
    int orientation;
    // The five numbers are the left, top, right and bottom margins and then the gap between
    // neighbours.
    LayoutSpacing spacing;
    double scale;
    std::vector<uint32_t> weights;
    std::vector<UiRect> expected;
  };
  // In the scaled case the margins become 6 and 3 and the gap 9. Of the height, 200 - 6 - 9 = 185
  // is left for two equal weights, which become 93 and 92 so that no pixel is lost. A zero weight
  // still gets an empty rectangle, so list positions keep matching the children.
  const Case cases[] = {
      {"weights 1 2 1 in a 400 stack", {0, 0, 600, 400}, kLayoutVertical, {}, 1.0, {1, 2, 1},
       {{0, 0, 600, 100}, {0, 100, 600, 300}, {0, 300, 600, 400}}},
      {"27 and 1 in a 400 row with margins 10", {0, 0, 400, 30}, kLayoutHorizontal, {10, 0, 10, 0, 0}, 1.0,
       {27, 1}, {{10, 0, 376, 30}, {376, 0, 390, 30}}},
      {"margins and spacing scale with the UI", {0, 0, 300, 200}, kLayoutVertical, {4, 2, 4, 2, 6}, 1.5,
       {1, 1}, {{6, 3, 294, 96}, {6, 105, 294, 197}}},
      {"a row starts at its own left and top", {100, 50, 200, 70}, kLayoutHorizontal, {0, 5, 0, 5, 10}, 1.0,
       {1, 1}, {{100, 55, 145, 65}, {155, 55, 200, 65}}},
      {"a zero weight takes no room", {0, 0, 10, 90}, kLayoutVertical, {}, 1.0, {1, 0, 2},
       {{0, 0, 10, 30}, {0, 30, 10, 30}, {0, 30, 10, 90}}},
  };
  for (const Case& c : cases) {
    std::vector<UiRect> placed;
    EXPECT_EQ(PlaceLayoutChildren(c.rect, c.orientation, c.spacing, c.scale, c.weights.size(), c.weights, placed),
              LayoutOutcome::kPlaced)
        << c.name;
    EXPECT_EQ(placed, c.expected) << c.name;
  }
}

TEST(LayoutPlacement, FailingChecksPlaceNothing) {
  struct Case {
    const char* name;
    UiRect rect;
    int orientation;
    LayoutSpacing spacing;
    size_t children;
    std::vector<uint32_t> weights;
  };
  // Gaps count between children only: three children with a gap of 15 use up 30, the whole width.
  // The last case shows that the counts are compared before the orientation is looked at.
  const Case cases[] = {
      {"a child without a weight", {0, 0, 400, 400}, kLayoutVertical, {}, 1, {}},
      {"weights without children", {0, 0, 400, 400}, kLayoutHorizontal, {}, 0, {1}},
      {"no children at all", {0, 0, 400, 400}, kLayoutVertical, {}, 0, {}},
      {"weights summing to 0", {0, 0, 400, 400}, kLayoutVertical, {}, 2, {0, 0}},
      {"a row lower than its margins", {0, 0, 400, 20}, kLayoutHorizontal, {0, 16, 0, 16, 0}, 1, {1}},
      {"a stack narrower than its margins", {0, 0, 20, 400}, kLayoutVertical, {16, 0, 16, 0, 0}, 1, {1}},
      {"a stack shorter than a pixel per child", {0, 0, 100, 2}, kLayoutVertical, {}, 3, {1, 1, 1}},
      {"a row without room for its spacing", {0, 0, 30, 10}, kLayoutHorizontal, {0, 0, 0, 0, 15}, 3, {1, 1, 1}},
      {"counts differ even for an orientation that places nothing", {0, 0, 10, 10}, 0, {}, 2, {1}},
  };
  for (const Case& c : cases) {
    // A leftover entry is put in first, to prove that a failure clears the list rather than just
    // adding nothing.
    std::vector<UiRect> placed{{1, 2, 3, 4}};
    EXPECT_EQ(PlaceLayoutChildren(c.rect, c.orientation, c.spacing, 1.0, c.children, c.weights, placed),
              LayoutOutcome::kFailed)
        << c.name;
    EXPECT_TRUE(placed.empty()) << c.name;
  }
}

TEST(LayoutPlacement, OtherOrientationsPlaceNoChildrenButSucceed) {
  // An unknown orientation is not an error as long as the counts match; it has an outcome of its
  // own.
  for (int orientation : {0, 3, -1}) {
    std::vector<UiRect> placed;
    EXPECT_EQ(PlaceLayoutChildren({0, 0, 100, 100}, orientation, {}, 1.0, 1, {1}, placed),
              LayoutOutcome::kNoChildren);
    EXPECT_TRUE(placed.empty());
  }
}

TEST(LayoutPlacement, HugeWeightsDoNotOverflow) {
  std::vector<UiRect> placed;
  // The sum of these weights needs 33 bits, and in 32 it would wrap to 0xFFFFFFFE and spoil the
  // equal split.
  const std::vector<uint32_t> weights{0xFFFFFFFFu, 0xFFFFFFFFu};
  // ASSERT ends the test on failure, because the lines below index into a list that would then
  // lack its entries.
  ASSERT_EQ(PlaceLayoutChildren({0, 0, 100, 10}, kLayoutHorizontal, {}, 1.0, 2, weights, placed),
            LayoutOutcome::kPlaced);
  EXPECT_EQ(placed[0], (UiRect{0, 0, 50, 10}));
  EXPECT_EQ(placed[1], (UiRect{50, 0, 100, 10}));
}

}  // namespace
}  // namespace ferncrest
