// Placement arithmetic of the drawable elements: outsets, aspect reduction,
// fitting a picture or an icon into a rectangle, the progress bar's filled
// part and the arcs of a rounded outline. Pure, so it is tested natively.
#pragma once
#include <array>
#include <cstdint>

namespace ferncrest {

// Device pixels, right and bottom exclusive (as a Win32 RECT).
struct UiRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const UiRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const UiRect& o) const { return !(*this == o); }
};

// trunc(scale x value): design lengths of styles become device pixels.
int ScaledLength(double scale, double value);

// The rectangle grown by trunc(scale x outset) on each side (negative
// outsets shrink it).
UiRect OutsetRect(const UiRect& box, double scale, int outsetX, int outsetY);

// BOX reduced to the width-to-height ratio ASPECT, centred; BOX itself when
// ASPECT is (about) 0 or the box has no height.
UiRect AspectRect(const UiRect& box, double aspect);

// Where a picture of IW x IH pixels is drawn in RECT: as large as fits with its
// proportions kept, centred, edges rounded. An empty rectangle at RECT's
// corner when either side has no size.
UiRect FitPicture(const UiRect& rect, double iw, double ih);

// A button's icon or a checkbox's box: scaled like FitPicture, vertically
// centred, at RECT's left edge, or at its right edge when RIGHT_SIDE.
UiRect IconRect(const UiRect& rect, double iw, double ih, bool rightSide);

// The filled part of a progress bar: PERCENT of RECT's width from its left.
UiRect ProgressBarRect(const UiRect& rect, uint32_t percent);

// One arc of a rounded outline: its bounding square and angles in degrees.
struct ArcBox {
  float x, y, width, height, start, sweep;
};

// The four corner arcs of the rounded path (x, y, w, h) with arc square D,
// clockwise from the top left corner; D is clamped to the smaller side.
std::array<ArcBox, 4> RoundedPathArcs(int x, int y, int w, int h, int d);

}  // namespace ferncrest
