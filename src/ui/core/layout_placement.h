// The arithmetic of a weighted layout: how a stack or a row shares its length
// between its children after margins and spacing. Pure, tested natively.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/core/element_geometry.h"

namespace ferncrest {

constexpr int kLayoutVertical = 1;
constexpr int kLayoutHorizontal = 2;

// Design pixels; multiplied by the scale (not rounded) when placing.
struct LayoutSpacing {
  uint32_t marginLeft = 0;
  uint32_t marginTop = 0;
  uint32_t marginRight = 0;
  uint32_t marginBottom = 0;
  uint32_t spacing = 0;
};

enum class LayoutOutcome {
  kFailed,     // a check failed: nothing is placed, not even the background
  kNoChildren, // an orientation that places no children; the background is
  kPlaced,     // stretched in both of these
};

// The children's rectangles (one per weight) for RECT. CHILD_COUNT must match
// the number of weights.
LayoutOutcome PlaceLayoutChildren(const UiRect& rect, int orientation, const LayoutSpacing& spacing,
                                  double scale, std::size_t childCount, const std::vector<uint32_t>& weights,
                                  std::vector<UiRect>& placed);

}  // namespace ferncrest
