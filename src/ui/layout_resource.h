// CLayoutResource: stacks its children vertically or in a row, sharing the
// length by weight after margins and spacing, and stretches an optional
// background over its whole rectangle. It draws nothing; the view's list owns
// the children and the background.
#pragma once
#include <cstdint>
#include <vector>

#include "ui/base_resource.h"
#include "ui/core/layout_placement.h"

namespace ferncrest {

class CLayoutResource : public IBaseResource {
 public:
  // ORIENTATION: kLayoutVertical or kLayoutHorizontal; other values place no
  // children. Kept in the base's state field.
  CLayoutResource(int32_t id, int32_t orientation);

  void AddChild(IBaseResource* child, uint32_t weight);

  bool Draw(HDC dc) override;
  // False when a check fails: children and background keep their rectangles.
  bool SetRect(int left, int top, int right, int bottom) override;

  uint32_t marginLeft = 0;  // design pixels
  uint32_t marginTop = 0;
  uint32_t marginRight = 0;
  uint32_t marginBottom = 0;
  uint32_t spacing = 0;
  IBaseResource* background = nullptr;
  std::vector<IBaseResource*> children;
  std::vector<uint32_t> weights;
};

}  // namespace ferncrest
