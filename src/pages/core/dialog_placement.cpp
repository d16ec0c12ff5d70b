/*
 * Centres a dialog over its owner, then shifts each axis on its own into the work area.
 */
#include "pages/core/dialog_placement.h"

namespace ferncrest {

namespace {

int IntoRange(int origin, int extent, int low, int high) {
  if (origin + extent > high) origin = high - extent;
  // The low edge is tested last, so it wins when the extent exceeds the range.
  if (origin < low) origin = low;
  return origin;
}

}  // namespace

void DialogOrigin(const UiRect& owner, int width, int height, const UiRect& workArea, int& x, int& y) {
  x = owner.left + (owner.Width() - width) / 2;
  y = owner.top + (owner.Height() - height) / 2;
  x = IntoRange(x, width, workArea.left, workArea.right);
  y = IntoRange(y, height, workArea.top, workArea.bottom);
}

}  // namespace ferncrest
