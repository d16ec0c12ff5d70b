/*
 * Draws a button as a styled background, the icon of its current state and a label in the width
 * the icon leaves. The icon's place is worked out ahead, when the rectangle or a picture changes,
 * and Draw only reads it.
 */
#include "ui/button_resource.h"

#include "ui/drawing_routines.h"
#include "ui/text_format.h"

namespace ferncrest {

namespace {

// The index is the ElementState, from normal to disabled; the states differ only in their
// background.
StyleSet ButtonDefaults() {
  StyleSet set;
  const uint32_t backs[4] = {0xFF4197FF, 0xFF62A6FB, 0xFF1873DE, 0xFFD8D8D8};
  for (int i = 0; i < 4; ++i) {
    ElementStyle& s = set[i];
    s.textColor = 0xFFFFFFFF;
    s.borderWidth = 0;
    s.cornerRadius = 2;
    s.borderColor = 0x00FFFFFF;
    s.hAlign = kAlignCentre;
    s.vAlign = kAlignCentre;
    s.backColor = backs[i];
  }
  return set;
}

}  // namespace

CButtonResource::CButtonResource(int32_t id, const std::wstring& label, const StyleSet* styleSet)
    : CImageResource(id, styleSet, kElementButton), text(label) {
  if (!styleSet) styles = ButtonDefaults();
}

void CButtonResource::SetStateImage(ElementState iconState, Gdiplus::Image* picture) {
  if (iconState < kStateNormal || iconState > kStateDisabled) return;
  if (stateImages_[iconState] == picture) return;
  stateImages_[iconState] = picture;
  // Fits the icon of the current state, which need not be the one just set.
  UpdateIconRect();
}

Gdiplus::Image* CButtonResource::GetStateImage(ElementState iconState) const {
  if (iconState < kStateNormal || iconState > kStateDisabled) return nullptr;
  return stateImages_[iconState];
}

void CButtonResource::UpdateIconRect() {
  // The disabled state keeps the rectangle of the state it came from.
  if (state < kStateNormal || state >= kStateDisabled) return;
  Gdiplus::Image* icon = stateImages_[state];
  // Without an icon iconRect keeps its old value; Draw reads it only when the state has an icon.
  if (!icon) return;
  iconRect = FitIconRect(rect, icon, CurrentStyle().iconSide == kIconRight);
}

bool CButtonResource::SetRect(int left, int top, int right, int bottom) {
  // The icon is fitted into rect, so rect has to be set first.
  PlaceRect(left, top, right, bottom);
  UpdateIconRect();
  return true;
}

bool CButtonResource::Draw(HDC dc) {
  if (!visible) return true;
  auto g = ElementGraphics(dc);
  DrawImageElement(*g);
  const ElementStyle& style = CurrentStyle();
  Gdiplus::StringFormat format;
  SetLabelFormat(format, style.hAlign, style.vAlign, true);
  auto font = MakeStyleFont(style);
  RECT textRect = rect;
  Gdiplus::Image* icon = GetStateImage(state);
  if (icon) {
    g->DrawImage(icon, static_cast<INT>(iconRect.left), static_cast<INT>(iconRect.top),
                 static_cast<INT>(iconRect.right - iconRect.left), static_cast<INT>(iconRect.bottom - iconRect.top));
    const int gap = rect.right - rect.left > 3 ? 3 : 0;
    // A 20-pixel icon on the left of a 100-pixel button takes 23, and the label is laid out in the
    // remaining 77.
    const int taken = (iconRect.right - iconRect.left) + gap;
    if (style.iconSide == kIconRight) {
      textRect.right -= taken;
    } else {
      textRect.left += taken;
    }
  }
  DrawLabel(*g, text, style.textColor, format, LayoutBox(textRect), *font);
  return true;
}

}  // namespace ferncrest
