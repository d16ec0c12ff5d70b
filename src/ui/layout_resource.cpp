#include "ui/layout_resource.h"

#include "ui/ui_scale.h"

namespace ferncrest {

CLayoutResource::CLayoutResource(int32_t id, int32_t orientation) : IBaseResource(kElementLayout, id) {
  state = orientation;
}

void CLayoutResource::AddChild(IBaseResource* child, uint32_t weight) {
  children.push_back(child);
  weights.push_back(weight);
}

bool CLayoutResource::Draw(HDC) { return true; }

bool CLayoutResource::SetRect(int left, int top, int right, int bottom) {
  rect = RECT{left, top, right, bottom};
  LayoutSpacing gaps;
  gaps.marginLeft = marginLeft;
  gaps.marginTop = marginTop;
  gaps.marginRight = marginRight;
  gaps.marginBottom = marginBottom;
  gaps.spacing = spacing;
  std::vector<UiRect> placed;
  const LayoutOutcome outcome = PlaceLayoutChildren(UiRect{left, top, right, bottom}, state, gaps, GetUiScale(),
                                                    children.size(), weights, placed);
  if (outcome == LayoutOutcome::kFailed) return false;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (children[i]) children[i]->SetRect(placed[i].left, placed[i].top, placed[i].right, placed[i].bottom);
  }
  if (background) background->SetRect(left, top, right, bottom);
  return true;
}

}  // namespace ferncrest
