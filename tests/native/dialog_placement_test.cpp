#include "pages/core/dialog_placement.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(DialogPlacement, CentredOverTheOwnerThenKeptInsideTheWorkArea) {
  const UiRect screen{0, 0, 1280, 800};
  struct Case {
    UiRect owner;
    int w, h;
    UiRect area;
    int x, y;
  } const cases[] = {
      {{340, 200, 940, 600}, 400, 200, screen, 440, 300},     // the test display
      {{190, 100, 1090, 700}, 600, 300, screen, 340, 250},    // 144 dpi
      {{341, 201, 940, 600}, 400, 200, screen, 440, 300},     // odd halves truncate
      {{-300, 100, 300, 500}, 400, 200, screen, 0, 200},      // owner half off the left
      {{1000, 700, 1600, 1100}, 400, 200, screen, 880, 600},  // off the right and bottom
      {{100, -350, 700, 50}, 400, 200, screen, 200, 0},       // off the top
      {{0, 0, 600, 400}, 400, 200, {0, 150, 1280, 800}, 100, 150},  // a bar above
      {{0, 0, 600, 400}, 1400, 900, screen, 0, 0},            // larger than the area
  };
  for (const Case& c : cases) {
    int x = -1, y = -1;
    DialogOrigin(c.owner, c.w, c.h, c.area, x, y);
    EXPECT_EQ(x, c.x) << c.owner.left << "," << c.owner.top;
    EXPECT_EQ(y, c.y) << c.owner.left << "," << c.owner.top;
  }
}

}  // namespace
}  // namespace ferncrest
