// The size of a window on the display: its design size scaled by the display
// factor, never below the design size, keeping its proportions. Pure.
#pragma once
#include <cstdint>

namespace ferncrest {

struct WindowFit {
  double width;
  double height;
  double factor;  // the UI scale that goes with this size
};

// DESIGN_W x DESIGN_H for a work area of WORK_W x WORK_H and DPI_FACTOR.
WindowFit FitDesignSize(uint32_t designW, uint32_t designH, long workW, long workH, double dpiFactor);

// Where a window of SIZE starts so that it is centred on a work area whose far
// edge is at WORK_FAR (the near edge is not added).
int CentredOrigin(long workFar, double size);

// SIZE as a whole number of pixels.
int RoundedExtent(double size);

}  // namespace ferncrest
