#include "ui/scaled_picture.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <new>

#include "ui/core/picture_scaling.h"

namespace ferncrest {

namespace {

// Larger drawn sizes are left to GDI+.
constexpr int kLargestSide = 8192;

}  // namespace

ScaledPicture::ScaledPicture() = default;
ScaledPicture::~ScaledPicture() = default;

void ScaledPicture::Deleter::operator()(Gdiplus::Bitmap* bitmap) const { delete bitmap; }

void ScaledPicture::Clear() {
  copy_.reset();
  from_ = nullptr;
}

Gdiplus::Image* ScaledPicture::At(Gdiplus::Image* picture, int w, int h, int frame) {
  if (!picture || w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide) return nullptr;
  if (copy_ && from_ == picture && frame_ == frame && static_cast<int>(copy_->GetWidth()) == w &&
      static_cast<int>(copy_->GetHeight()) == h)
    return copy_.get();
  copy_.reset();
  from_ = nullptr;
  const int sw = static_cast<int>(picture->GetWidth()), sh = static_cast<int>(picture->GetHeight());
  if ((sw == w && sh == h) || sw <= 0 || sh <= 0 || picture->GetType() != Gdiplus::ImageTypeBitmap) return nullptr;

  // GdiplusBase's operator new returns null instead of throwing: allocate,
  // test, then construct.
  void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::Bitmap));
  if (!memory) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap, Deleter> target(::new (memory) Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB));
  if (target->GetLastStatus() != Gdiplus::Ok) return nullptr;
  auto* source = static_cast<Gdiplus::Bitmap*>(picture);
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
  copy_ = std::move(target);
  from_ = picture;
  frame_ = frame;
  return copy_.get();
}

}  // namespace ferncrest
