#include "ui/image_resource.h"

#include <new>

#include "ui/core/element_geometry.h"
#include "ui/core/picture_scaling.h"
#include "ui/drawing_routines.h"
#include "ui/ui_scale.h"

namespace ferncrest {

namespace {

// Larger drawn sizes are left to GDI+.
constexpr int kLargestScaledSide = 8192;

UiRect ToUi(const RECT& r) { return UiRect{r.left, r.top, r.right, r.bottom}; }
RECT ToRect(const UiRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

RECT FitPictureRect(const RECT& bounds, Gdiplus::Image* picture) {
  return ToRect(FitPicture(ToUi(bounds), picture->GetWidth(), picture->GetHeight()));
}

RECT FitIconRect(const RECT& bounds, Gdiplus::Image* picture, bool rightSide) {
  return ToRect(IconRect(ToUi(bounds), picture->GetWidth(), picture->GetHeight(), rightSide));
}

CImageResource::CImageResource(int32_t id, const StyleSet* styleSet, int32_t type) : IBaseResource(type, id) {
  if (styleSet) styles = *styleSet;
}

CImageResource::~CImageResource() = default;

void CImageResource::ScaledDeleter::operator()(Gdiplus::Bitmap* bitmap) const { delete bitmap; }

Gdiplus::Image* CImageResource::PictureAtDrawnSize() {
  const int w = imageRect.right - imageRect.left, h = imageRect.bottom - imageRect.top;
  if (!image_ || w <= 0 || h <= 0 || w > kLargestScaledSide || h > kLargestScaledSide) return nullptr;
  if (scaled_ && scaledFrom_ == image_ && static_cast<int>(scaled_->GetWidth()) == w &&
      static_cast<int>(scaled_->GetHeight()) == h)
    return scaled_.get();
  scaled_.reset();
  scaledFrom_ = nullptr;
  const int sw = static_cast<int>(image_->GetWidth()), sh = static_cast<int>(image_->GetHeight());
  if ((sw == w && sh == h) || sw <= 0 || sh <= 0 || image_->GetType() != Gdiplus::ImageTypeBitmap) return nullptr;

  // GdiplusBase's operator new returns null instead of throwing: allocate,
  // test, then construct.
  void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::Bitmap));
  if (!memory) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap, ScaledDeleter> target(::new (memory) Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB));
  if (target->GetLastStatus() != Gdiplus::Ok) return nullptr;
  auto* source = static_cast<Gdiplus::Bitmap*>(image_);
  Gdiplus::Rect whole(0, 0, sw, sh), drawn(0, 0, w, h);
  Gdiplus::BitmapData from = {}, to = {};
  if (source->LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &from) != Gdiplus::Ok) return nullptr;
  bool scaled = false;
  if (target->LockBits(&drawn, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &to) == Gdiplus::Ok) {
    // Both are 32-bit rows, top-down with a positive stride for these locks.
    if (from.Stride > 0 && to.Stride > 0) {
      ScalePixels(static_cast<const uint32_t*>(from.Scan0), sw, sh, from.Stride / 4, static_cast<uint32_t*>(to.Scan0),
                  w, h, to.Stride / 4);
      scaled = true;
    }
    target->UnlockBits(&to);
  }
  source->UnlockBits(&from);
  if (!scaled) return nullptr;
  // The copy keeps the original's resolution, so GDI+ maps it 1:1.
  target->SetResolution(source->GetHorizontalResolution(), source->GetVerticalResolution());
  scaled_ = std::move(target);
  scaledFrom_ = image_;
  return scaled_.get();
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
  if (image_) {
    const INT left = static_cast<INT>(imageRect.left), top = static_cast<INT>(imageRect.top);
    const INT width = static_cast<INT>(imageRect.right - imageRect.left);
    const INT height = static_cast<INT>(imageRect.bottom - imageRect.top);
    // Filtering a large picture down on every paint is what makes a page
    // slow to appear: the picture is resampled once, then copied.
    if (Gdiplus::Image* ready = PictureAtDrawnSize()) {
      g.DrawImage(ready, Gdiplus::Rect(left, top, width, height), 0, 0, width, height, Gdiplus::UnitPixel);
    } else {
      g.DrawImage(image_, left, top, width, height);
    }
  }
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
