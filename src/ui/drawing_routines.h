// The drawing routines the elements share: rounded paths, fills, outlines,
// fonts and labels, all with GDI+ on the graphics object of the target DC.
// GDI+ failures are recorded in the wrapper objects and ignored.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <string>

namespace ferncrest {

// A graphics object on DC with anti-aliased shapes, as every element draws.
std::unique_ptr<Gdiplus::Graphics> ElementGraphics(HDC dc);

// The outline (x, y, w, h) with corner arcs of square D (clamped to the
// smaller side), closed.
void RoundedPath(Gdiplus::GraphicsPath& path, int x, int y, int w, int h, int d);

// Fills (x, y, w, h) with COLOR, rounded by RADIUS when it is above 0. An
// empty rectangle draws nothing.
void FillShape(Gdiplus::Graphics& g, int x, int y, int w, int h, uint32_t color, int radius);

// WIDTH one-pixel outlines that thicken inwards (rounded by RADIUS), or one
// WIDTH-pixel rectangle outline when RADIUS is 0. Nothing when WIDTH < 1.
void DrawBorder(Gdiplus::Graphics& g, int x, int y, int w, int h, uint32_t color, int width, int radius);

// A font of SIZE pixels: bold, else underlined, else regular. Falls back to
// the generic sans-serif family when FAMILY is unknown.
std::unique_ptr<Gdiplus::Font> MakeFont(const std::wstring& family, float size, bool bold, bool underline);

// TEXT as a filled path (correct alpha on the layered dialogs); an underlined
// font is drawn as a string, which a path cannot underline.
void DrawLabel(Gdiplus::Graphics& g, const std::wstring& text, uint32_t color, const Gdiplus::StringFormat& format,
               const Gdiplus::RectF& layout, const Gdiplus::Font& font);

// RECT as the GDI+ rectangle of a layout box.
Gdiplus::RectF LayoutBox(const RECT& rect);

}  // namespace ferncrest
