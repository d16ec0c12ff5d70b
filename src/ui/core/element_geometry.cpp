/*
 * Turns scaled lengths and proportions into whole-pixel rectangles. FitPicture and IconRect share
 * FitScale and differ only in the horizontal position; both compute in doubles and round the edges
 * last, while ScaledLength cuts the fraction off.
 */
#include "ui/core/element_geometry.h"

#include <algorithm>
#include <cmath>

namespace ferncrest {

namespace {

// The cast cuts toward zero, so this rounds to the nearest pixel from about 0 up: 2.5 gives 3, but
// -2.7 gives -2.
int Round(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

int ScaledLength(double scale, double value) { return static_cast<int>(scale * value); }

UiRect OutsetRect(const UiRect& box, double scale, int outsetX, int outsetY) {
  const int gx = ScaledLength(scale, outsetX);
  const int gy = ScaledLength(scale, outsetY);
  return UiRect{box.left - gx, box.top - gy, box.right + gx, box.bottom + gy};
}

UiRect AspectRect(const UiRect& box, double aspect) {
  if (std::fabs(aspect) <= 1e-8) return box;
  const double bw = box.Width();
  const double bh = box.Height();
  if (bh == 0) return box;
  UiRect out = box;
  // A 200 x 100 box with aspect 1 loses 50 on the left and right; a 100 x 100 box with aspect 2
  // loses 25 at the top and bottom.
  if (aspect < bw / bh) {
    const double e = (bw - aspect * bh) / 2;
    out.left = Round(box.left + e);
    out.right = Round(box.right - e);
  } else {
    const double e = (bh - bw / aspect) / 2;
    out.top = Round(box.top + e);
    out.bottom = Round(box.bottom - e);
  }
  return out;
}

namespace {

// The factor that fits IW x IH into RW x RH; 0 when anything has no size.
double FitScale(double rw, double rh, double iw, double ih) {
  if (rw <= 0 || rh <= 0 || iw <= 0 || ih <= 0) return 0;
  // The tighter side decides: a 20 x 20 picture in a 100 x 50 rectangle is limited by the height
  // and gets 2.5.
  return rw / rh > iw / ih ? rh / ih : rw / iw;
}

}  // namespace

UiRect FitPicture(const UiRect& rect, double iw, double ih) {
  const double s = FitScale(rect.Width(), rect.Height(), iw, ih);
  if (s == 0) return UiRect{rect.left, rect.top, rect.left, rect.top};
  const double w = iw * s;
  const double h = ih * s;
  const double x = rect.left + (rect.Width() - w) / 2;
  const double y = rect.top + (rect.Height() - h) / 2;
  return UiRect{Round(x), Round(y), Round(x + w), Round(y + h)};
}

UiRect IconRect(const UiRect& rect, double iw, double ih, bool rightSide) {
  const double s = FitScale(rect.Width(), rect.Height(), iw, ih);
  if (s == 0) return UiRect{rect.left, rect.top, rect.left, rect.top};
  const double w = iw * s;
  const double h = ih * s;
  const double y = rect.top + (rect.Height() - h) / 2;
  const double x = rightSide ? rect.right - w : rect.left;
  return UiRect{Round(x), Round(y), Round(x + w), Round(y + h)};
}

UiRect ProgressBarRect(const UiRect& rect, uint32_t percent) {
  // Multiplied in 64 bits so that a large PERCENT does not overflow, then truncated: 33 percent of
  // 150 is 49. Above 100 the bar passes the right edge.
  const int64_t filled = static_cast<int64_t>(rect.Width()) * percent / 100;
  return UiRect{rect.left, rect.top, rect.left + static_cast<int>(filled), rect.bottom};
}

std::array<ArcBox, 4> RoundedPathArcs(int x, int y, int w, int h, int d) {
  // Clamped before the test for 20, so a larger D in a 20-pixel-high box at least as wide takes
  // that branch too.
  d = std::min({d, w, h});
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fd = static_cast<float>(d);
  std::array<ArcBox, 4> arcs{};
  arcs[0] = {fx, fy, fd, fd, 180, 90};
  if (d == 20) {
    // A 21-pixel square one pixel further left and up ends the three other
    // corners on the same right and bottom edges.
    const float e = 21;
    const float rx = static_cast<float>(x + (w - 1) - d - 1);
    const float by = static_cast<float>(y + (h - 1) - d - 1);
    arcs[1] = {rx, fy, e, e, 270, 90};
    arcs[2] = {rx, by, e, e, 0, 90};
    arcs[3] = {fx, by, e, e, 90, 90};
  } else {
    // The final 1 ends the arc on the last pixel: x 0, w 100 and d 10 give 89 + 10 = 99.
    const float rx = static_cast<float>(x + w - d - 1);
    const float by = static_cast<float>(y + h - d - 1);
    arcs[1] = {rx, fy, fd, fd, 270, 90};
    arcs[2] = {rx, by, fd, fd, 0, 90};
    arcs[3] = {fx, by, fd, fd, 90, 90};
  }
  return arcs;
}

}  // namespace ferncrest
