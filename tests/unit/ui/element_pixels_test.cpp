// What the elements put into a 32-bit surface, pixel by pixel, at UiScale 1.0
// and 1.5.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/drawing_routines.h"
#include "ui/image_resource.h"
#include "ui/movie_resource.h"
#include "ui/progress_resource.h"
#include "ui/text_resource.h"
#include "ui_test_support.h"

namespace ferncrest::testing {
namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

TEST(ElementPixels, FillCoversExactlyTheRectangleAtEveryScale) {
  for (double scale : {1.0, 1.5}) {
    ScopedUiScale scoped(scale);
    PixelSurface s(60, 40);
    StyleSet set;
    set[kStateNormal].backColor = kGreen;
    CImageResource e(1, &set);
    e.SetRect(5, 6, 35, 26);
    ASSERT_TRUE(e.Draw(s.dc()));
    EXPECT_EQ(s.At(5, 6), kGreen) << scale;
    EXPECT_EQ(s.At(34, 25), kGreen) << scale;
    EXPECT_EQ(s.At(20, 15), kGreen) << scale;
    EXPECT_EQ(s.At(4, 15), 0u) << scale;
    EXPECT_EQ(s.At(35, 15), 0u) << scale;
    EXPECT_EQ(s.At(20, 5), 0u) << scale;
    EXPECT_EQ(s.At(20, 26), 0u) << scale;
  }
}

// A picture of two halves, red and blue, drawn at half, full and a quarter
// of its size, then replaced: every drawing shows the current picture at the
// current size, the halves meeting where they should.
TEST(ElementPixels, PicturesFollowTheirSizeAndTheirReplacement) {
  auto halves = std::make_unique<Gdiplus::Bitmap>(40, 20, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(halves.get());
    Gdiplus::SolidBrush red{Gdiplus::Color(kRed)}, blue{Gdiplus::Color(kBlue)};
    g.FillRectangle(&red, 0, 0, 20, 20);
    g.FillRectangle(&blue, 20, 0, 20, 20);
  }
  auto green = SolidPicture(40, 20, kGreen);
  CImageResource e(1, nullptr);
  e.styles[kStateNormal].backColor = 0;
  e.SetImage(halves.get());
  struct Case {
    RECT rect;
    Gdiplus::Bitmap* picture;
    int leftEnd;  // the last column of the left colour
    uint32_t left, right;
  };
  const Case cases[] = {
      {{10, 10, 30, 20}, halves.get(), 19, kRed, kBlue},
      {{10, 10, 50, 30}, halves.get(), 29, kRed, kBlue},
      {{10, 10, 20, 15}, halves.get(), 14, kRed, kBlue},
      {{10, 10, 20, 15}, green.get(), 14, kGreen, kGreen},
  };
  for (const Case& c : cases) {
    e.SetImage(c.picture);
    e.SetRect(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
    for (int pass = 0; pass < 2; ++pass) {
      PixelSurface s(60, 40);
      ASSERT_TRUE(e.Draw(s.dc()));
      const int y = (c.rect.top + c.rect.bottom) / 2;
      EXPECT_EQ(s.At(c.rect.left, y), c.left) << c.rect.right << " pass " << pass;
      EXPECT_EQ(s.At(c.leftEnd, y), c.left) << c.rect.right << " pass " << pass;
      EXPECT_EQ(s.At(c.leftEnd + 1, y), c.right) << c.rect.right << " pass " << pass;
      EXPECT_EQ(s.At(c.rect.right - 1, c.rect.bottom - 1), c.right) << c.rect.right << " pass " << pass;
      EXPECT_EQ(s.At(c.rect.right, y), 0u) << c.rect.right << " pass " << pass;
      EXPECT_EQ(s.At(c.rect.left, c.rect.bottom), 0u) << c.rect.right << " pass " << pass;
    }
  }
}

// A picture drawn at another size is drawn from its copy at that size; once
// the element has dropped its copies, the next drawing resamples the picture
// as it is now. The banner (no animation fetched) shows its skin picture the
// same way.
TEST(ElementPixels, DroppedCopiesAreMadeAgainFromThePictureAsItIsNow) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<IBaseResource>(Gdiplus::Bitmap*)> make;
  };
  const Case cases[] = {
      {"image",
       [](Gdiplus::Bitmap* picture) {
         auto e = std::make_unique<CImageResource>(1, nullptr);
         e->styles[kStateNormal].backColor = 0;
         e->SetImage(picture);
         return std::unique_ptr<IBaseResource>(std::move(e));
       }},
      {"banner",
       [](Gdiplus::Bitmap* picture) {
         auto e = std::make_unique<CMovieResource>(nullptr, "", 0, "", picture, CMovieResource::kProgressId, nullptr);
         e->styles[kStateNormal].backColor = 0;
         return std::unique_ptr<IBaseResource>(std::move(e));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = SolidPicture(40, 20, kRed);
    std::unique_ptr<IBaseResource> e = c.make(picture.get());
    e->SetRect(10, 10, 30, 20);
    const auto drawnCentre = [&] {
      PixelSurface s(60, 40);
      EXPECT_TRUE(e->Draw(s.dc()));
      return s.At(20, 15);
    };
    EXPECT_EQ(drawnCentre(), kRed);
    {
      Gdiplus::Graphics g(picture.get());
      Gdiplus::SolidBrush blue{Gdiplus::Color(kBlue)};
      g.FillRectangle(&blue, 0, 0, 40, 20);
    }
    EXPECT_EQ(drawnCentre(), kRed) << "the copy at the drawn size is kept between drawings";
    e->DropDrawingCopies();
    EXPECT_EQ(drawnCentre(), kBlue);
  }
}

TEST(ElementPixels, RoundedBordersThickenInwardsOnePixelPerOutline) {
  // Border 3 with radius 4 is five one-pixel outlines, each one pixel further
  // in: three pixels on every side. At 1.5 both lengths grow to 4 and 6.
  struct Case {
    double scale;
    uint32_t border;
    int thickness;
  };
  const Case cases[] = {{1.0, 3, 3}, {1.5, 3, 4}, {1.0, 1, 1}, {1.5, 1, 1}};
  for (const Case& c : cases) {
    ScopedUiScale scoped(c.scale);
    PixelSurface s(60, 50);
    StyleSet set;
    set[kStateNormal].backColor = kBlue;
    set[kStateNormal].borderColor = kRed;
    set[kStateNormal].borderWidth = c.border;
    set[kStateNormal].cornerRadius = 4;
    CImageResource e(1, &set);
    e.SetRect(10, 10, 50, 40);
    e.Draw(s.dc());
    const int midY = 25, midX = 30;
    for (int i = 0; i < c.thickness; ++i) {
      EXPECT_EQ(s.At(10 + i, midY), kRed) << c.scale << " left " << i;
      EXPECT_EQ(s.At(49 - i, midY), kRed) << c.scale << " right " << i;
      EXPECT_EQ(s.At(midX, 10 + i), kRed) << c.scale << " top " << i;
      EXPECT_EQ(s.At(midX, 39 - i), kRed) << c.scale << " bottom " << i;
    }
    EXPECT_EQ(s.At(10 + c.thickness, midY), kBlue) << c.scale;
    EXPECT_EQ(s.At(49 - c.thickness, midY), kBlue) << c.scale;
    EXPECT_EQ(s.At(midX, 10 + c.thickness), kBlue) << c.scale;
    EXPECT_EQ(s.At(midX, 39 - c.thickness), kBlue) << c.scale;
    EXPECT_EQ(s.At(9, midY), 0u) << c.scale;
    EXPECT_EQ(s.At(midX, 40), 0u) << c.scale;
  }
}

TEST(ElementPixels, SquareBorderIsOnePenOfTheScaledWidth) {
  for (double scale : {1.0, 1.5}) {
    ScopedUiScale scoped(scale);
    PixelSurface s(60, 50);
    StyleSet set;
    set[kStateNormal].backColor = kBlue;
    set[kStateNormal].borderColor = kRed;
    set[kStateNormal].borderWidth = 2;
    CImageResource e(1, &set);
    e.SetRect(10, 10, 50, 40);
    e.Draw(s.dc());
    EXPECT_EQ(s.At(10, 25), kRed) << scale;
    EXPECT_EQ(s.At(30, 10), kRed) << scale;
    EXPECT_EQ(s.At(15, 25), kBlue) << scale;  // the pen straddles the edge, it does not fill
    EXPECT_EQ(s.At(5, 25), 0u) << scale;
  }
}

TEST(ElementPixels, LargeRadiusDrawsAPill) {
  for (double scale : {1.0, 1.5}) {
    ScopedUiScale scoped(scale);
    PixelSurface s(280, 30);
    CProgressResource track;  // radius 100 on a 10-pixel track
    track.SetRect(10, 10, 260, 20);
    track.Draw(s.dc());
    const uint32_t grey = 0xFFEEEEEE;
    EXPECT_EQ(s.At(135, 10), grey) << scale;  // straight top edge
    EXPECT_EQ(s.At(135, 19), grey) << scale;
    EXPECT_EQ(s.At(10, 15), grey) << scale;   // round ends reach the edges at mid height
    EXPECT_EQ(s.At(259, 14), grey) << scale;
    EXPECT_EQ(s.Alpha(10, 10), 0) << scale;   // but not in the corners
    EXPECT_EQ(s.Alpha(259, 10), 0) << scale;
    EXPECT_EQ(s.Alpha(10, 19), 0) << scale;
    EXPECT_EQ(s.Alpha(259, 19), 0) << scale;
  }
}

TEST(ElementPixels, RoundedBackgroundLeavesItsCornersFullyTransparent) {
  struct Case {
    double scale;
    int cornerRun;  // transparent pixels along the top row from each corner
  };
  for (const Case& c : {Case{1.0, 1}, Case{1.5, 2}}) {
    ScopedUiScale scoped(c.scale);
    PixelSurface s(120, 80);
    StyleSet set;
    set[kStateNormal].backColor = 0xFFF9F9F9;
    set[kStateNormal].cornerRadius = 4;
    CImageResource background(1, &set);
    background.SetRect(0, 0, 120, 80);
    background.Draw(s.dc());
    for (int i = 0; i < c.cornerRun; ++i) {
      EXPECT_EQ(s.At(i, 0), 0u) << c.scale << " " << i;
      EXPECT_EQ(s.At(0, i), 0u) << c.scale << " " << i;
      EXPECT_EQ(s.At(119 - i, 0), 0u) << c.scale << " " << i;
      EXPECT_EQ(s.At(0, 79 - i), 0u) << c.scale << " " << i;
      EXPECT_EQ(s.At(119 - i, 79), 0u) << c.scale << " " << i;
    }
    EXPECT_EQ(s.At(60, 0), 0xFFF9F9F9u);
    EXPECT_EQ(s.At(0, 40), 0xFFF9F9F9u);
    EXPECT_EQ(s.At(119, 40), 0xFFF9F9F9u);
    EXPECT_EQ(s.At(60, 79), 0xFFF9F9F9u);
  }
}

TEST(ElementPixels, ProgressBarFillsItsShareOfTheTrack) {
  struct Case {
    uint32_t percent;
    int width;
  };
  for (const Case& c : {Case{37, 92}, Case{0, 0}, Case{100, 250}, Case{50, 125}}) {
    PixelSurface s(300, 30);
    CProgressResource bar;
    bar.SetRect(20, 10, 270, 20);
    bar.SetPercent(c.percent);
    EXPECT_EQ(bar.barRect.right - bar.barRect.left, c.width) << c.percent;
    bar.Draw(s.dc());
    const RECT ink = s.InkBounds(0xFF4197FF, 8);
    EXPECT_EQ(ink.right - ink.left, c.width) << c.percent;
    if (c.width > 0) {
      EXPECT_EQ(ink.left, 20) << c.percent;
    }
  }
}

TEST(ElementPixels, FontSizeFourteenAtOneAndAHalfDrawsTwentyOnePixelText) {
  auto inkHeight = [](double scale, uint32_t fontSize) {
    ScopedUiScale scoped(scale);
    PixelSurface s(200, 80);
    StyleSet set;
    set[kStateNormal].fontSize = fontSize;
    CTextResource text(1, &set, L"国H");
    text.SetRect(0, 0, 200, 80);
    text.Draw(s.dc());
    const RECT ink = s.InkBounds(0xFF000000, 60, 100);
    return ink.bottom - ink.top;
  };
  const int at15 = inkHeight(1.5, 14);
  const int direct21 = inkHeight(1.0, 21);
  const int at10 = inkHeight(1.0, 14);
  EXPECT_GT(at10, 8);  // text really drew
  EXPECT_NEAR(at15, direct21, 1);
  EXPECT_GT(at15, at10 + 3);
  auto font = MakeFont(DefaultFontFamily(), static_cast<float>(1.5 * 14), false, false);
  EXPECT_FLOAT_EQ(font->GetSize(), 21.0f);
  EXPECT_EQ(font->GetUnit(), Gdiplus::UnitPixel);
}

TEST(ElementPixels, HoverWithoutAHoverIconDrawsNoIconAndCentresTextOnTheFullWidth) {
  auto icon = SolidPicture(32, 32, kRed);
  auto whiteInk = [](PixelSurface& s) { return s.InkBounds(0xFFFFFFFF, 30, 200); };

  PixelSurface plain(200, 40);
  CButtonResource reference(1, L"安装");
  reference.SetRect(0, 0, 200, 40);
  reference.state = kStateHover;
  reference.Draw(plain.dc());
  const RECT plainInk = whiteInk(plain);
  ASSERT_GT(plainInk.right, plainInk.left);

  PixelSurface hover(200, 40);
  CButtonResource button(1, L"安装");
  button.SetStateImage(kStateNormal, icon.get());
  button.SetRect(0, 0, 200, 40);
  button.state = kStateHover;
  button.Draw(hover.dc());
  const RECT hoverInk = whiteInk(hover);
  EXPECT_EQ(hover.InkBounds(kRed, 10, 250).right, 0);  // no icon at all
  EXPECT_EQ(hoverInk.left, plainInk.left);
  EXPECT_EQ(hoverInk.right, plainInk.right);

  PixelSurface normal(200, 40);
  button.state = kStateNormal;
  button.Draw(normal.dc());
  const RECT iconInk = normal.InkBounds(kRed, 10, 250);
  EXPECT_EQ(iconInk.left, 0);
  EXPECT_NEAR(iconInk.right, 40, 1);  // a stretched picture's last column may blend
  EXPECT_GT(whiteInk(normal).left, plainInk.left);  // text centred in what the icon leaves
}

TEST(ElementPixels, IconOnTheRightSideLeavesTheTextAtTheLeft) {
  auto icon = SolidPicture(32, 32, kRed);
  StyleSet set;
  set[kStateNormal].iconSide = kIconRight;
  set[kStateNormal].backColor = kBlue;
  set[kStateNormal].textColor = 0xFFFFFFFF;
  set[kStateNormal].hAlign = kAlignNear;
  CButtonResource button(1, L"返回", &set);
  button.SetStateImage(kStateNormal, icon.get());
  button.SetRect(0, 0, 150, 30);
  PixelSurface s(150, 30);
  button.Draw(s.dc());
  const RECT iconInk = s.InkBounds(kRed, 10, 250);
  EXPECT_NEAR(iconInk.left, 120, 1);
  EXPECT_NEAR(iconInk.right, 150, 1);
  EXPECT_LT(s.InkBounds(0xFFFFFFFF, 30, 200).left, 10);
}

TEST(ElementPixels, CheckboxShowsTheBoxOfItsValue) {
  auto checkedBox = SolidPicture(32, 32, kGreen);
  auto uncheckedBox = SolidPicture(32, 32, kRed);
  struct Case {
    int32_t value;
    bool green, red;
  };
  for (const Case& c : {Case{1, true, false}, Case{0, false, true}, Case{2, false, false}}) {
    CCheckboxResource box(4, nullptr, L"同意", checkedBox.get(), uncheckedBox.get());
    EXPECT_EQ(box.GetChecked(), 1);
    box.SetRect(0, 0, 200, 20);
    box.SetChecked(c.value);
    PixelSurface s(200, 20);
    box.Draw(s.dc());
    EXPECT_EQ(s.InkBounds(kGreen, 10, 250).right > 0, c.green) << c.value;
    EXPECT_EQ(s.InkBounds(kRed, 10, 250).right > 0, c.red) << c.value;
    if (c.green) {
      EXPECT_NEAR(s.InkBounds(kGreen, 10, 250).right, 20, 1);  // a stretched picture's last column may blend
    }
    const RECT label = s.InkBounds(0xFF4D4D4D, 40, 150);
    EXPECT_GE(label.left, 23) << c.value;  // box, gap of 3, then the label
  }
}

TEST(ElementPixels, HiddenElementsDrawNothingButKeepTheirRectangle) {
  PixelSurface s(60, 40);
  CTextResource text(1, nullptr, L"隐藏");
  text.SetRect(5, 5, 55, 35);
  text.visible = 0;
  EXPECT_TRUE(text.Draw(s.dc()));
  EXPECT_EQ(s.InkBounds(0xFFFFFFFF, 0, 1).right, 0);
  EXPECT_EQ(s.Alpha(30, 20), 0);
  EXPECT_EQ(text.rect.right, 55);
}

TEST(ElementPixels, TextWithoutStylesPaintsOpaqueWhiteBehindItsText) {
  PixelSurface s(120, 40);
  CTextResource text(1, nullptr, L"文字");
  text.SetRect(0, 0, 120, 40);
  text.Draw(s.dc());
  EXPECT_EQ(s.At(110, 35), 0xFFFFFFFFu);
  EXPECT_EQ(s.At(0, 0), 0xFFFFFFFFu);
  EXPECT_GT(s.InkBounds(0xFF000000, 60, 200).right, 0);
}

TEST(ElementPixels, LongTextWrapsOntoFurtherLines) {
  StyleSet set;
  set[kStateNormal].fontSize = 14;
  CTextResource text(1, &set, L"这是一段很长的说明文字，它会在元素的宽度处换行显示");
  text.SetRect(0, 0, 120, 100);
  PixelSurface s(120, 100);
  text.Draw(s.dc());
  const RECT ink = s.InkBounds(0xFF000000, 60, 150);
  EXPECT_GT(ink.bottom - ink.top, 30);  // at least two lines of 14-pixel text
}

TEST(ElementPixels, StatesOutsideTheFourUseAFreshDefaultStyle) {
  StyleSet set;
  for (int i = 0; i < 4; ++i) set[i].backColor = kGreen;
  CImageResource e(1, &set);
  e.SetRect(0, 0, 20, 20);
  e.state = 7;
  PixelSurface s(20, 20);
  e.Draw(s.dc());
  EXPECT_EQ(s.InkBounds(kGreen, 10, 250).right, 0);
  EXPECT_EQ(s.Alpha(10, 10), 0);  // the default back colour is fully transparent
}

}  // namespace
}  // namespace ferncrest::testing
