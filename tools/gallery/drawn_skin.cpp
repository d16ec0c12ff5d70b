#include "drawn_skin.h"

#include <functional>

namespace ferncrest {

using namespace Gdiplus;

namespace {

constexpr ARGB kBlue = 0xFF4197FF;
constexpr ARGB kGrey = 0xFF4D4D4D;
constexpr ARGB kLight = 0xFFF9F9F9;
constexpr ARGB kRed = 0xFFFF4D4F;

std::unique_ptr<Bitmap> Draw(int w, int h, const std::function<void(Graphics&)>& paint) {
  auto picture = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
  Graphics g(picture.get());
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.Clear(Color(0, 0, 0, 0));
  paint(g);
  return picture;
}

void Cross(Graphics& g, ARGB color) {
  Pen pen{Color(color), 3.0f};
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  g.DrawLine(&pen, 10, 10, 22, 22);
  g.DrawLine(&pen, 22, 10, 10, 22);
}

void Badge(Graphics& g, ARGB color, const wchar_t* mark) {
  SolidBrush fill{Color(color)};
  g.FillEllipse(&fill, 4, 4, 52, 52);
  Pen pen{Color(0xFFFFFFFF), 6.0f};
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  if (mark[0] == L'!') {
    g.DrawLine(&pen, 30, 16, 30, 34);
    SolidBrush dot{Color(0xFFFFFFFF)};
    g.FillEllipse(&dot, 26, 40, 8, 8);
  } else {
    g.DrawArc(&pen, 21, 13, 18, 16, 180, 240);
    g.DrawLine(&pen, 30, 30, 30, 34);
    SolidBrush dot{Color(0xFFFFFFFF)};
    g.FillEllipse(&dot, 26, 40, 8, 8);
  }
}

void Box(Graphics& g, bool checked) {
  GraphicsPath path;
  path.AddArc(4, 4, 8, 8, 180, 90);
  path.AddArc(20, 4, 8, 8, 270, 90);
  path.AddArc(20, 20, 8, 8, 0, 90);
  path.AddArc(4, 20, 8, 8, 90, 90);
  path.CloseFigure();
  if (checked) {
    SolidBrush fill{Color(kBlue)};
    g.FillPath(&fill, &path);
    Pen tick{Color(0xFFFFFFFF), 3.0f};
    tick.SetLineJoin(LineJoinRound);
    PointF points[3] = {PointF(9, 16), PointF(14, 21), PointF(23, 11)};
    g.DrawLines(&tick, points, 3);
  } else {
    SolidBrush fill{Color(0xFFFFFFFF)};
    g.FillPath(&fill, &path);
    Pen edge{Color(0xFFB3B3B3), 2.0f};
    g.DrawPath(&edge, &path);
  }
}

void Arrow(Graphics& g, ARGB color, bool back) {
  Pen pen{Color(color), 3.0f};
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  pen.SetLineJoin(LineJoinRound);
  if (back) {
    PointF points[3] = {PointF(19, 8), PointF(11, 16), PointF(19, 24)};
    g.DrawLines(&pen, points, 3);
  } else {
    g.DrawEllipse(&pen, 6, 6, 20, 20);
    SolidBrush dot{Color(color)};
    g.FillEllipse(&dot, 13, 13, 6, 6);
  }
}

}  // namespace

DrawnSkin::DrawnSkin() {
  pictures_[L"main_bg.png"] = Draw(1200, 800, [](Graphics& g) {
    LinearGradientBrush sky(Point(0, 0), Point(0, 800), Color(0xFFEAF3FF), Color(kLight));
    g.FillRectangle(&sky, 0, 0, 1200, 800);
  });
  pictures_[L"install_banner.png"] = Draw(1200, 600, [](Graphics& g) {
    LinearGradientBrush band(Point(0, 0), Point(1200, 0), Color(kBlue), Color(0xFF62A6FB));
    g.FillRectangle(&band, 0, 0, 1200, 600);
    SolidBrush shine{Color(0x40FFFFFF)};
    g.FillEllipse(&shine, 700, 80, 420, 420);
  });
  pictures_[L"logo.png"] = Draw(240, 240, [](Graphics& g) {
    SolidBrush fill{Color(kBlue)};
    g.FillEllipse(&fill, 10, 10, 220, 220);
    SolidBrush leaf{Color(0xFFFFFFFF)};
    g.FillEllipse(&leaf, 70, 60, 100, 130);
  });
  pictures_[L"global_btn_close_normal.png"] = Draw(32, 32, [](Graphics& g) { Cross(g, 0xFF999999); });
  pictures_[L"global_btn_close_hover.png"] = Draw(32, 32, [](Graphics& g) { Cross(g, kRed); });
  pictures_[L"main_word_custom_normal.png"] = Draw(32, 32, [](Graphics& g) { Arrow(g, kGrey, false); });
  pictures_[L"main_word_custom_hover.png"] = Draw(32, 32, [](Graphics& g) { Arrow(g, kBlue, false); });
  pictures_[L"main_word_custom_press.png"] = Draw(32, 32, [](Graphics& g) { Arrow(g, 0xFF1873DE, false); });
  pictures_[L"main_checkbox_select.png"] = Draw(32, 32, [](Graphics& g) { Box(g, true); });
  pictures_[L"main_checkbox_deselect.png"] = Draw(32, 32, [](Graphics& g) { Box(g, false); });
  pictures_[L"custom_btn_back_normal.png"] = Draw(32, 32, [](Graphics& g) { Arrow(g, kGrey, true); });
  pictures_[L"custom_btn_back_hover.png"] = Draw(32, 32, [](Graphics& g) { Arrow(g, kBlue, true); });
  pictures_[L"custom_btn_back_press.png"] = Draw(32, 32, [](Graphics& g) { Arrow(g, 0xFF1873DE, true); });
  pictures_[L"error_icon.png"] = Draw(60, 60, [](Graphics& g) { Badge(g, kRed, L"!"); });
  pictures_[L"inquire_icon.png"] = Draw(60, 60, [](Graphics& g) { Badge(g, kBlue, L"?"); });
}

DrawnSkin::~DrawnSkin() = default;

Gdiplus::Image* DrawnSkin::GetImage(const std::wstring& name) {
  auto found = pictures_.find(name);
  return found == pictures_.end() ? nullptr : found->second.get();
}

}  // namespace ferncrest
