/*
 * Scales the design size by the display factor along the work area's shorter side and derives the
 * other side from the proportions; for equal sides the width leads.
 */
#include "ui/core/window_fit.h"

#include <algorithm>

namespace ferncrest {

WindowFit FitDesignSize(uint32_t designW, uint32_t designH, long workW, long workH, double dpiFactor) {
  const double dw = designW, dh = designH;
  if (designW == 0 || designH == 0) return WindowFit{dw, dh, 1.0};
  const double aspect = dw / dh;
  if (workH < workW) {
    const double height = std::max(dpiFactor * dh, dh);
    return WindowFit{aspect * height, height, height / dh};
  }
  const double width = std::max(dpiFactor * dw, dw);
  return WindowFit{width, width / aspect, width / dw};
}

int CentredOrigin(long workFar, double size) {
  // A far edge of 1920 and a size of 800 give 960 - 400 = 560.
  return static_cast<int>(workFar / 2 - static_cast<int>(size * 0.5 + 0.5));
}

int RoundedExtent(double size) { return static_cast<int>(size + 0.5); }

}  // namespace ferncrest
