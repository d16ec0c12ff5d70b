// IBaseResource: the base of every drawable element. An element is a
// rectangle in the host window's client coordinates with a type code, an id
// and a visual state; the view that creates it owns it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/element_style.h"

namespace ferncrest {

class IBaseResource {
 public:
  IBaseResource(int32_t elementType, int32_t elementId) : type(elementType), id(elementId) {}
  virtual ~IBaseResource() = default;
  IBaseResource(const IBaseResource&) = delete;
  IBaseResource& operator=(const IBaseResource&) = delete;

  // Draws into DC (the view's off-screen surface); nothing when hidden.
  virtual bool Draw(HDC dc) = 0;
  virtual bool SetRect(int left, int top, int right, int bottom) = 0;
  // Lets go of what the element keeps only to draw faster (its pictures
  // resampled to the drawn size); the next Draw makes them again.
  virtual void DropDrawingCopies() {}

  int32_t type;
  int32_t id;  // several elements may share one
  RECT rect = {0, 0, 50, 20};
  uint8_t visible = 1;  // 0: Draw does nothing, hits still count
  // ElementState; a layout keeps its orientation here.
  int32_t state = kStateNormal;
};

}  // namespace ferncrest
