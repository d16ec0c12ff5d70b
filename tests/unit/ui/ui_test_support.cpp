/*
 * Starts Winsock, GDI+ and the network settings once for the test run and provides the scale,
 * surface and picture helpers. The environment is registered during static initialisation, before
 * any test runs. winsock2.h comes first because windows.h can otherwise pull in the conflicting
 * older header.
 */
#include <winsock2.h>

#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/network_settings.h"
#include "support/null_logger.h"
#include "ui/gdi_objects.h"
#include "ui/gdiplus_session.h"
#include "ui/ui_scale.h"

namespace ferncrest::testing {

namespace {

// GDI+ and the shared record live as long as the run, as in the installer.
class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    gdiplus_ = std::make_unique<GdiplusSession>();
    ASSERT_TRUE(gdiplus_->ok());
    settings_ = std::make_unique<NetworkSettingsScope>(&logger_);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp.
    settings_.reset();
    gdiplus_.reset();
    WSACleanup();
  }

 private:
  NullLogger logger_;
  std::unique_ptr<GdiplusSession> gdiplus_;
  std::unique_ptr<NetworkSettingsScope> settings_;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

ScopedUiScale::ScopedUiScale(double scale) { SetUiScale(scale); }
// Scopes don't nest: when an inner one ends, the scale is 1.0 and not the outer value.
ScopedUiScale::~ScopedUiScale() { SetUiScale(1.0); }

PixelSurface::PixelSurface(int width, int height) : width_(width), height_(height) {
  void* bits = nullptr;
  bitmap_ = CreateArgbSection(nullptr, width, height, true, &bits);
  bits_ = static_cast<uint32_t*>(bits);
  dc_ = CreateCompatibleDC(nullptr);
  if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  if (bits_) Clear(0);
}

PixelSurface::~PixelSurface() {
  // GDI can't delete a bitmap that is still selected into a DC, so the old one goes back first.
  if (old_) SelectObject(dc_, old_);
  if (dc_) DeleteDC(dc_);
  if (bitmap_) DeleteObject(bitmap_);
}

uint32_t PixelSurface::At(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // GDI may batch drawing calls; without the flush, the memory could still lack them.
  GdiFlush();
  return bits_[static_cast<size_t>(y) * width_ + x];
}

void PixelSurface::Clear(uint32_t argb) {
  GdiFlush();
  for (int i = 0; i < width_ * height_; ++i) bits_[i] = argb;
}

RECT PixelSurface::InkBounds(uint32_t rgb, int tolerance, uint8_t minAlpha) const {
  // Starts inside out so that the first match sets all four sides. A single match at (5, 7) gives
  // {5, 7, 6, 8}, with right and bottom exclusive.
  RECT r = {width_, height_, 0, 0};
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = At(x, y);
      if ((p >> 24) < minAlpha) continue;
      // Stored colours are premultiplied: white at alpha 128 is stored as about 128 per channel,
      // 127 away from 255, and isn't counted at tolerance 40.
      if (std::abs(Red(p) - Red(rgb)) > tolerance || std::abs(Green(p) - Green(rgb)) > tolerance ||
          std::abs(Blue(p) - Blue(rgb)) > tolerance)
        continue;
      if (x < r.left) r.left = x;
      if (y < r.top) r.top = y;
      if (x + 1 > r.right) r.right = x + 1;
      if (y + 1 > r.bottom) r.bottom = y + 1;
    }
  }
  if (r.right <= r.left) r = RECT{0, 0, 0, 0};
  return r;
}

int PixelSurface::CountOpaque(int row, int x0, int x1, uint8_t minAlpha) const {
  int n = 0;
  // Columns outside the surface read as alpha 0, so they don't count for a MIN_ALPHA above 0.
  for (int x = x0; x < x1; ++x) n += Alpha(x, row) >= minAlpha;
  return n;
}

std::unique_ptr<Gdiplus::Bitmap> SolidPicture(int w, int h, uint32_t argb) {
  auto picture = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(picture.get());
    g.Clear(Gdiplus::Color(argb));
  }
  return picture;
}

}  // namespace ferncrest::testing
