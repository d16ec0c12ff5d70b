#include "ui/image_resource.h"

#include "ui/core/element_geometry.h"
#include "ui/drawing_routines.h"
#include "ui/ui_scale.h"

namespace ferncrest {

namespace {

UiRect ToUi(const RECT& r) { return UiRect{r.left, r.top, r.right, r.bottom}; }
RECT ToRect(const UiRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

RECT FitPictureRect(const RECT& bounds, Gdiplus::Image* picture) {
  return ToRect(FitPicture(ToUi(bounds), picture->GetWidth(), picture->GetHeight()));
}

void DrawPicture(Gdiplus::Graphics& g, Gdiplus::Image* picture, const RECT& at, ScaledPicture& scaled, int frame) {
  const INT x = static_cast<INT>(at.left), y = static_cast<INT>(at.top);
  const INT w = static_cast<INT>(at.right - at.left), h = static_cast<INT>(at.bottom - at.top);
  if (Gdiplus::Image* ready = scaled.At(picture, w, h, frame)) {
    g.DrawImage(ready, Gdiplus::Rect(x, y, w, h), 0, 0, w, h, Gdiplus::UnitPixel);
  } else {
    g.DrawImage(picture, x, y, w, h);
  }
}

RECT FitIconRect(const RECT& bounds, Gdiplus::Image* picture, bool rightSide) {
  return ToRect(IconRect(ToUi(bounds), picture->GetWidth(), picture->GetHeight(), rightSide));
}

CImageResource::CImageResource(int32_t id, const StyleSet* styleSet, int32_t type) : IBaseResource(type, id) {
  if (styleSet) styles = *styleSet;
}

void CImageResource::SetImage(Gdiplus::Image* picture) {
  if (picture == image_) return;
  image_ = picture;
  UpdateImageRect();
}

const ElementStyle& CImageResource::CurrentStyle() const {
  static const ElementStyle fresh;
  if (state < kStateNormal || state > kStateDisabled) return fresh;
  return styles[state];
}

void CImageResource::DrawImageElement(Gdiplus::Graphics& g) {
  const ElementStyle& style = CurrentStyle();
  const double scale = GetUiScale();
  const int radius = ScaledLength(scale, style.cornerRadius);
  const int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
  FillShape(g, x, y, w, h, style.backColor, radius);
  if (image_) DrawPicture(g, image_, imageRect, scaled_);
  DrawBorder(g, x, y, w, h, style.borderColor, ScaledLength(scale, style.borderWidth), radius);
}

bool CImageResource::Draw(HDC dc) {
  if (!visible) return true;
  auto g = ElementGraphics(dc);
  DrawImageElement(*g);
  return true;
}

void CImageResource::PlaceRect(int left, int top, int right, int bottom) {
  const UiRect box = OutsetRect(UiRect{left, top, right, bottom}, GetUiScale(), outsetX, outsetY);
  rect = ToRect(AspectRect(box, aspect));
  UpdateImageRect();
}

bool CImageResource::SetRect(int left, int top, int right, int bottom) {
  PlaceRect(left, top, right, bottom);
  return true;
}

void CImageResource::UpdateImageRect() {
  if (image_) imageRect = FitPictureRect(rect, image_);
}

}  // namespace ferncrest
