#include "ui/text_format.h"

#include "ui/element_style.h"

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

}  // namespace ferncrest
