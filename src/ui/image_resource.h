// CImageResource: a styled rectangle with an optional picture; the base of
// every styled element. Its placement applies outsets and an aspect ratio.
#pragma once
#include <windows.h>

#include "ui/base_resource.h"
#include "ui/element_style.h"
#include "ui/scaled_picture.h"

namespace Gdiplus {
class Graphics;
class Image;
}  // namespace Gdiplus

namespace ferncrest {

class CImageResource : public IBaseResource {
 public:
  // TYPE is kElementImage or kElementHitImage for plain images; the derived
  // elements pass their own. STYLES null: four default styles.
  CImageResource(int32_t id, const StyleSet* styles, int32_t type = kElementImage);

  // The picture belongs to the skin; a new one recomputes imageRect.
  void SetImage(Gdiplus::Image* picture);
  Gdiplus::Image* GetImage() const { return image_; }

  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;
  void DropDrawingCopies() override { scaled_.Clear(); }

  StyleSet styles;
  int32_t outsetX = 0;  // design pixels added left and right (negative shrinks)
  int32_t outsetY = 0;  // the same top and bottom
  double aspect = 0.0;  // width-to-height ratio the rectangle is reduced to; 0: none
  RECT imageRect = {0, 0, 0, 0};

 protected:
  // The style of the current state; a fresh default one for states outside 0-3.
  const ElementStyle& CurrentStyle() const;
  // Fill, picture and border: what every styled element draws first.
  void DrawImageElement(Gdiplus::Graphics& g);
  // Outsets and aspect applied to the given box, stored in rect.
  void PlaceRect(int left, int top, int right, int bottom);

 private:
  void UpdateImageRect();

  Gdiplus::Image* image_ = nullptr;
  ScaledPicture scaled_;
};

// Where PICTURE fits in BOUNDS keeping its proportions (an icon: at one edge).
RECT FitPictureRect(const RECT& bounds, Gdiplus::Image* picture);
RECT FitIconRect(const RECT& bounds, Gdiplus::Image* picture, bool rightSide);
// Draws PICTURE (its active FRAME) into AT, through SCALED's copy when it is
// drawn at another size.
void DrawPicture(Gdiplus::Graphics& g, Gdiplus::Image* picture, const RECT& at, ScaledPicture& scaled, int frame = 0);

}  // namespace ferncrest
