// The string format of element labels: alignment codes, ellipsis trimming and
// optionally no wrapping.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <memory>

namespace ferncrest {

// 0 near, 1 centre, 2 far; any other code is near.
Gdiplus::StringAlignment AlignmentFor(int32_t code);

void SetLabelFormat(Gdiplus::StringFormat& format, int32_t hAlign, int32_t vAlign, bool noWrap);

struct ElementStyle;

// The label font of STYLE at the current UiScale (the size as a float).
std::unique_ptr<Gdiplus::Font> MakeStyleFont(const ElementStyle& style);

}  // namespace ferncrest
