// CSpacerResource: an invisible layout child that only takes its share.
#pragma once
#include "ui/base_resource.h"

namespace ferncrest {

class CSpacerResource : public IBaseResource {
 public:
  explicit CSpacerResource(int32_t id) : IBaseResource(kElementSpacer, id) {}
  bool Draw(HDC) override { return true; }
  bool SetRect(int left, int top, int right, int bottom) override {
    rect = RECT{left, top, right, bottom};
    return true;
  }
};

}  // namespace ferncrest
