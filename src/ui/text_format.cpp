#include "ui/text_format.h"

#include "ui/drawing_routines.h"
#include "ui/element_style.h"
#include "ui/ui_scale.h"

namespace ferncrest {

Gdiplus::StringAlignment AlignmentFor(int32_t code) {
  switch (code) {
    case kAlignCentre:
      return Gdiplus::StringAlignmentCenter;
    case kAlignFar:
      return Gdiplus::StringAlignmentFar;
    default:
      return Gdiplus::StringAlignmentNear;
  }
}

void SetLabelFormat(Gdiplus::StringFormat& format, int32_t hAlign, int32_t vAlign, bool noWrap) {
  format.SetAlignment(AlignmentFor(hAlign));
  format.SetLineAlignment(AlignmentFor(vAlign));
  if (noWrap) format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
}

std::unique_ptr<Gdiplus::Font> MakeStyleFont(const ElementStyle& style) {
  return MakeFont(style.fontFamily, static_cast<float>(GetUiScale() * style.fontSize), style.bold != 0,
                  style.underline != 0);
}

}  // namespace ferncrest
