#include "ui/drawing_routines.h"

#include <vector>

#include "ui/core/element_geometry.h"

// The wrapper's GenericSansSerif() caches its family here; mingw keeps the
// variable in its static gdiplus import library, which the delay-loaded
// library replaces.
extern "C" {
void* _GdipFontFamilyCachedGenericSansSerif = nullptr;
}

namespace ferncrest {

using namespace Gdiplus;

std::unique_ptr<Graphics> ElementGraphics(HDC dc) {
  auto g = std::make_unique<Graphics>(dc);
  g->SetSmoothingMode(SmoothingModeAntiAlias);
  return g;
}

void RoundedPath(GraphicsPath& path, int x, int y, int w, int h, int d) {
  path.Reset();
  for (const ArcBox& arc : RoundedPathArcs(x, y, w, h, d)) {
    path.AddArc(arc.x, arc.y, arc.width, arc.height, arc.start, arc.sweep);
  }
  path.CloseFigure();
}

void FillShape(Graphics& g, int x, int y, int w, int h, uint32_t color, int radius) {
  if (w <= 0 || h <= 0) return;
  g.SetPageUnit(UnitPixel);
  GraphicsPath path;
  if (radius > 0) {
    RoundedPath(path, x, y, w, h, 2 * radius);
  } else {
    path.AddRectangle(Rect(x, y, w - 1, h - 1));
  }
  SolidBrush brush{Color(color)};
  Pen pen(Color(color), 1.0f);
  g.FillPath(&brush, &path);
  g.DrawPath(&pen, &path);
}

void DrawBorder(Graphics& g, int x, int y, int w, int h, uint32_t color, int width, int radius) {
  if (width < 1) return;
  GraphicsPath path;
  if (radius >= 1) {
    g.SetPageUnit(UnitPixel);
    Pen pen(Color(color), 1.0f);
    RoundedPath(path, x, y, w, h, 2 * radius);
    g.DrawPath(&pen, &path);
    for (int i = 1; i < width; ++i) {
      x += 1;
      w -= 2;
      RoundedPath(path, x, y, w, h, 2 * radius);
      g.DrawPath(&pen, &path);
      y += 1;
      h -= 2;
      RoundedPath(path, x, y, w, h, 2 * radius);
      g.DrawPath(&pen, &path);
    }
    return;
  }
  Pen pen(Color(color), static_cast<REAL>(width));
  path.AddRectangle(Rect(x, y, w - 1, h - 1));
  g.DrawPath(&pen, &path);
}

std::unique_ptr<Font> MakeFont(const std::wstring& family, float size, bool bold, bool underline) {
  const INT style = bold ? FontStyleBold : underline ? FontStyleUnderline : FontStyleRegular;
  FontFamily named(family.c_str());
  const FontFamily* chosen = named.GetLastStatus() == Ok ? &named : FontFamily::GenericSansSerif();
  auto font = std::make_unique<Font>(chosen, size, style, UnitPixel);
  if (font->GetLastStatus() != Ok) font = std::make_unique<Font>(FontFamily::GenericSansSerif(), size, style, UnitPixel);
  return font;
}

namespace {

void AddLine(GraphicsPath& path, const std::wstring& text, const Font& font, const RectF& box,
             const StringFormat& format) {
  FontFamily family;
  font.GetFamily(&family);
  path.AddString(text.c_str(), static_cast<INT>(text.size()), &family, font.GetStyle(), font.GetSize(), box, &format);
}

// Text as paths, one line at a time: the lines are where GDI+ itself breaks
// them (MeasureString), and each is placed vertically here and added to the
// path on its own, because some GDI+ implementations (Wine's) neither wrap nor
// align a path string vertically.
void AddTextLines(Graphics& g, GraphicsPath& path, const std::wstring& text, const StringFormat& format,
                  const RectF& layout, const Font& font, bool wrap) {
  REAL lineHeight = font.GetHeight(&g);
  if (!(lineHeight > 0)) lineHeight = font.GetSize();
  if (!(lineHeight > 0)) return;
  const size_t maxLines =
      wrap && layout.Height >= lineHeight ? static_cast<size_t>(layout.Height / lineHeight) : 1;

  StringFormat measure;
  measure.SetAlignment(format.GetAlignment());
  measure.SetFormatFlags(StringFormatFlagsLineLimit);
  std::vector<std::wstring> lines;
  size_t pos = 0;
  // Every pass takes at least one character, so the loop ends.
  while (pos < text.size() && lines.size() < maxLines) {
    if (lines.size() + 1 == maxLines) {
      lines.push_back(text.substr(pos));  // the last line that fits ends in an ellipsis
      break;
    }
    INT fitted = 0, filled = 0;
    RectF box;
    g.MeasureString(text.c_str() + pos, static_cast<INT>(text.size() - pos), &font,
                    RectF(0, 0, layout.Width, lineHeight * 1.5f), &measure, &box, &fitted, &filled);
    const size_t take = fitted > 0 ? static_cast<size_t>(fitted) : 1;
    lines.push_back(text.substr(pos, take));
    pos += take;
    // A line broken at a blank does not start with it.
    while (pos < text.size() && text[pos] == L' ') ++pos;
  }

  const REAL total = lineHeight * static_cast<REAL>(lines.size());
  REAL top = layout.Y;
  if (format.GetLineAlignment() == StringAlignmentCenter) top += (layout.Height - total) / 2;
  if (format.GetLineAlignment() == StringAlignmentFar) top += layout.Height - total;
  StringFormat line;
  line.SetAlignment(format.GetAlignment());
  line.SetLineAlignment(StringAlignmentNear);
  line.SetFormatFlags(StringFormatFlagsNoWrap);
  line.SetTrimming(format.GetTrimming());
  for (size_t i = 0; i < lines.size(); ++i) {
    AddLine(path, lines[i], font, RectF(layout.X, top + lineHeight * static_cast<REAL>(i), layout.Width, lineHeight),
            line);
  }
}

}  // namespace

void DrawLabel(Graphics& g, const std::wstring& text, uint32_t color, const StringFormat& format, const RectF& layout,
               const Font& font) {
  SolidBrush brush{Color(color)};
  if (font.GetStyle() == FontStyleUnderline) {
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &format, &brush);
    return;
  }
  GraphicsPath path;
  AddTextLines(g, path, text, format, layout, font, !(format.GetFormatFlags() & StringFormatFlagsNoWrap));
  path.CloseFigure();
  g.FillPath(&brush, &path);
}

RectF LayoutBox(const RECT& rect) {
  return RectF(static_cast<REAL>(rect.left), static_cast<REAL>(rect.top), static_cast<REAL>(rect.right - rect.left),
               static_cast<REAL>(rect.bottom - rect.top));
}

}  // namespace ferncrest
