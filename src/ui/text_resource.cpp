#include "ui/text_resource.h"

#include "ui/drawing_routines.h"
#include "ui/text_format.h"

namespace ferncrest {

CTextResource::CTextResource(int32_t id, const StyleSet* styleSet, const std::wstring& label)
    : CImageResource(id, styleSet, kElementText), text(label) {
  if (!styleSet) styles[kStateNormal].backColor = 0xFFFFFFFF;
}

bool CTextResource::Draw(HDC dc) {
  if (!visible) return true;
  auto g = ElementGraphics(dc);
  DrawImageElement(*g);
  const ElementStyle& style = CurrentStyle();
  Gdiplus::StringFormat format;
  SetLabelFormat(format, style.hAlign, style.vAlign, false);
  auto font = MakeStyleFont(style);
  DrawLabel(*g, text, style.textColor, format, LayoutBox(rect), *font);
  return true;
}

}  // namespace ferncrest
