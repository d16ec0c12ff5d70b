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
// Target rows made from one lock of the source.
constexpr int kBandRows = 32;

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
  Gdiplus::Rect drawn(0, 0, w, h);
  Gdiplus::BitmapData to = {};
  if (target->LockBits(&drawn, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &to) != Gdiplus::Ok) return nullptr;
  // Both are 32-bit rows, top-down with a positive stride for these locks.
  bool scaled = to.Stride > 0;
  // The source is read a band at a time: a picture not already in this
  // format is converted for each lock, and a lock of the whole of a large
  // background would briefly cost another full-size copy of it.
  for (int top = 0; scaled && top < h; top += kBandRows) {
    int first = 0, end = 0;
    SourceRowsOf(sh, h, top, kBandRows, &first, &end);
    Gdiplus::Rect band(0, first, sw, end - first);
    Gdiplus::BitmapData from = {};
    if (end <= first ||
        source->LockBits(&band, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &from) != Gdiplus::Ok) {
      scaled = false;
      break;
    }
    scaled = from.Stride > 0;
    if (scaled)
      ScalePixelRows(static_cast<const uint32_t*>(from.Scan0), first, sw, sh, from.Stride / 4,
                     static_cast<uint32_t*>(to.Scan0), w, h, to.Stride / 4, top, kBandRows);
    source->UnlockBits(&from);
  }
  target->UnlockBits(&to);
  if (!scaled) return nullptr;
  // The copy keeps the original's resolution, so GDI+ maps it 1:1.
  target->SetResolution(source->GetHorizontalResolution(), source->GetVerticalResolution());
  copy_ = std::move(target);
  from_ = picture;
  frame_ = frame;
  return copy_.get();
}

}  // namespace ferncrest
