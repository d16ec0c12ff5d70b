/*
 * Shares a rectangle's length between children in proportion to their weights, after margins and
 * gaps. The running position stays a double and each edge is rounded on its own, so rounding
 * errors do not add up.
 */
#include "ui/core/layout_placement.h"

namespace ferncrest {

namespace {

int Round(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

LayoutOutcome PlaceLayoutChildren(const UiRect& rect, int orientation, const LayoutSpacing& spacing,
                                  double scale, std::size_t childCount, const std::vector<uint32_t>& weights,
                                  std::vector<UiRect>& placed) {
  // Cleared before the checks, so a failed call leaves no rectangles.
  placed.clear();
  const double ml = scale * spacing.marginLeft;
  const double mt = scale * spacing.marginTop;
  const double mr = scale * spacing.marginRight;
  const double mb = scale * spacing.marginBottom;
  const double gap = scale * spacing.spacing;
  if (weights.size() != childCount) return LayoutOutcome::kFailed;
  if (orientation != kLayoutVertical && orientation != kLayoutHorizontal) return LayoutOutcome::kNoChildren;

  const std::size_t n = childCount;
  double sum = 0;
  for (uint32_t w : weights) sum += w;
  // Also guards n - 1 and the division by SUM below.
  if (n == 0 || sum == 0) return LayoutOutcome::kFailed;

  const double width = rect.Width();
  const double height = rect.Height();
  const double gaps = static_cast<double>(n - 1) * gap;
  placed.reserve(n);
  if (orientation == kLayoutVertical) {
    if (height < n + mt + mb + gaps || width < ml + mr) return LayoutOutcome::kFailed;
    // Height 100, margins 10, gap 5 and weights 1 and 3 give 18.75 per unit: the children run from
    // 10 to 29 and from 34 to 90.
    const double unit = (height - mt - mb - gaps) / sum;
    double y = rect.top + mt;
    for (uint32_t w : weights) {
      placed.push_back(UiRect{Round(rect.left + ml), Round(y), Round(rect.right - mr), Round(y + w * unit)});
      y += w * unit + gap;
    }
  } else {
    // Room for one pixel per child is required along the row, but across it only the margins.
    if (width < n + ml + mr + gaps || height < mt + mb) return LayoutOutcome::kFailed;
    const double unit = (width - ml - mr - gaps) / sum;
    double x = rect.left + ml;
    for (uint32_t w : weights) {
      placed.push_back(UiRect{Round(x), Round(rect.top + mt), Round(x + w * unit), Round(rect.bottom - mb)});
      x += w * unit + gap;
    }
  }
  return LayoutOutcome::kPlaced;
}

}  // namespace ferncrest
