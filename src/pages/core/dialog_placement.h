// Where a dialog goes: centred over its owner, then moved the least that keeps
// it inside the work area. Pure, so it is tested natively.
#pragma once
#include "ui/core/element_geometry.h"

namespace ferncrest {

// The top-left corner for a WIDTH x HEIGHT dialog over OWNER: the owner's
// corner plus half the difference of the sizes (integer halves, towards
// zero), then shifted into WORK_AREA (a dialog larger than the area keeps its
// left or top edge on the area's).
void DialogOrigin(const UiRect& owner, int width, int height, const UiRect& workArea, int& x, int& y);

}  // namespace ferncrest
