// ScaledPicture: a skin picture resampled to the size it is drawn at, made at
// its first paint and kept while picture and size stay. Filtering a large
// picture down on every paint (GDI+ converts and resamples the whole of it
// each time) is what made the pages slow to appear and the working set grow.
#pragma once
#include <memory>

namespace Gdiplus {
class Bitmap;
class Image;
}  // namespace Gdiplus

namespace ferncrest {

class ScaledPicture {
 public:
  ScaledPicture();
  ~ScaledPicture();
  ScaledPicture(const ScaledPicture&) = delete;
  ScaledPicture& operator=(const ScaledPicture&) = delete;

  // PICTURE at WIDTH x HEIGHT pixels, to be drawn 1:1; null when it is to be
  // drawn as it is (already that size, not a bitmap, or the copy could not
  // be made). FRAME tells an animation's frames apart: the copy is of the
  // frame the picture has active. The copy stays valid until the next call
  // or destruction.
  Gdiplus::Image* At(Gdiplus::Image* picture, int width, int height, int frame = 0);
  // Drops the copy: for a picture that is about to be deleted.
  void Clear();

 private:
  struct Deleter {
    void operator()(Gdiplus::Bitmap* bitmap) const;
  };
  std::unique_ptr<Gdiplus::Bitmap, Deleter> copy_;
  Gdiplus::Image* from_ = nullptr;
  int frame_ = 0;
};

}  // namespace ferncrest
