/*
 * Draws a checkbox as a styled background, a label and a box picture beside it. SetRect and
 * SetChecked both refit boxRect, and Draw uses it twice: to indent the label and to place the
 * picture.
 */
#include "ui/checkbox_resource.h"

#include "ui/drawing_routines.h"
#include "ui/text_format.h"

namespace ferncrest {

CCheckboxResource::CCheckboxResource(int32_t id, const StyleSet* styleSet, const std::wstring& label,
                                     Gdiplus::Image* checkedPicture, Gdiplus::Image* uncheckedPicture)
    : CImageResource(id, styleSet, kElementCheckbox),
      text(label),
      checkedImage_(checkedPicture),
      uncheckedImage_(uncheckedPicture) {
  if (!styleSet) {
    const uint32_t texts[3] = {0xFF4D4D4D, 0xFF4197FF, 0xFF1873DE};
    // The colour table has three entries, so the fourth state keeps the text colour it already has
    // from the base class.
    for (int i = 0; i < 4; ++i) {
      if (i < 3) styles[i].textColor = texts[i];
      styles[i].backColor = 0x00FFFFFF;
      styles[i].borderColor = 0x00FFFFFF;
    }
  }
}

Gdiplus::Image* CCheckboxResource::CurrentBox() const {
  if (checked_ == 1) return checkedImage_;
  if (checked_ == 0) return uncheckedImage_;
  return nullptr;
}

void CCheckboxResource::SetChecked(int32_t value) {
  checked_ = value;
  UpdateBoxRect();
}

void CCheckboxResource::UpdateBoxRect() {
  Gdiplus::Image* box = CurrentBox();
  // With no picture for the value, boxRect stays as it was, so after SetChecked(2) the box
  // disappears but the label keeps its indent.
  if (box) boxRect = FitIconRect(rect, box, CurrentStyle().iconSide == kIconRight);
}

bool CCheckboxResource::SetRect(int left, int top, int right, int bottom) {
  PlaceRect(left, top, right, bottom);
  UpdateBoxRect();
  return true;
}

bool CCheckboxResource::Draw(HDC dc) {
  if (!visible) return true;
  auto g = ElementGraphics(dc);
  DrawImageElement(*g);
  const ElementStyle& style = CurrentStyle();
  const int gap = rect.right - rect.left > 3 ? 3 : 0;
  // A 16-pixel box takes 19 pixels from the label; before a box has been fitted only the gap is
  // taken.
  const int taken = (boxRect.right - boxRect.left) + gap;
  RECT textRect = rect;
  if (style.iconSide == kIconRight) {
    textRect.right -= taken;
  } else {
    textRect.left += taken;
  }
  Gdiplus::StringFormat format;
  // The label is centred vertically whatever the style's vAlign says.
  SetLabelFormat(format, style.hAlign, kAlignCentre, true);
  auto font = MakeStyleFont(style);
  DrawLabel(*g, text, style.textColor, format, LayoutBox(textRect), *font);
  if (Gdiplus::Image* box = CurrentBox()) {
    g->DrawImage(box, static_cast<INT>(boxRect.left), static_cast<INT>(boxRect.top),
                 static_cast<INT>(boxRect.right - boxRect.left), static_cast<INT>(boxRect.bottom - boxRect.top));
  }
  return true;
}

}  // namespace ferncrest
