#include "ui/progress_resource.h"

#include "ui/core/element_geometry.h"
#include "ui/drawing_routines.h"

namespace ferncrest {

CProgressResource::CProgressResource(const StyleSet* styleSet) : CImageResource(kId, styleSet, kElementProgress) {
  if (!styleSet) {
    styles[kStateNormal].textColor = 0xFF4197FF;
    styles[kStateNormal].backColor = 0xFFEEEEEE;
    styles[kStateNormal].cornerRadius = 100;
  }
  UpdateBar();
}

void CProgressResource::UpdateBar() {
  const UiRect bar = ProgressBarRect(UiRect{rect.left, rect.top, rect.right, rect.bottom}, percent_);
  barRect = RECT{bar.left, bar.top, bar.right, bar.bottom};
}

bool CProgressResource::SetPercent(uint32_t value) {
  percent_ = value;
  UpdateBar();
  return true;
}

bool CProgressResource::SetRect(int left, int top, int right, int bottom) {
  PlaceRect(left, top, right, bottom);
  UpdateBar();
  return true;
}

bool CProgressResource::Draw(HDC dc) {
  if (!visible) return true;
  auto g = ElementGraphics(dc);
  DrawImageElement(*g);
  const ElementStyle& style = CurrentStyle();
  // The bar's radius is the style's design value as it stands: with the
  // default of 100 both ends are fully round at any scale.
  FillShape(*g, barRect.left, barRect.top, barRect.right - barRect.left, barRect.bottom - barRect.top,
            style.textColor, static_cast<int>(style.cornerRadius));
  return true;
}

}  // namespace ferncrest
