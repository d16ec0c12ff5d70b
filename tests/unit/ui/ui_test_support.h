// Shared pieces of the UI suite: GDI+ and the shared record for the whole run,
// an off-screen 32-bit surface whose pixels the tests read, and pictures drawn
// in memory.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <memory>

namespace ferncrest::testing {

// Sets the process-wide UiScale for a scope and puts 1.0 back.
class ScopedUiScale {
 public:
  explicit ScopedUiScale(double scale);
  ~ScopedUiScale();
  ScopedUiScale(const ScopedUiScale&) = delete;
  ScopedUiScale& operator=(const ScopedUiScale&) = delete;
};

// A top-down 32-bit DIB section selected into a memory DC, all pixels zero
// (fully transparent), as the layered painting starts.
class PixelSurface {
 public:
  PixelSurface(int width, int height);
  ~PixelSurface();
  PixelSurface(const PixelSurface&) = delete;
  PixelSurface& operator=(const PixelSurface&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // 0xAARRGGBB as stored (premultiplied); 0 outside the surface.
  uint32_t At(int x, int y) const;
  uint8_t Alpha(int x, int y) const { return static_cast<uint8_t>(At(x, y) >> 24); }
  void Clear(uint32_t argb);
  // The smallest rectangle of pixels whose alpha is at least MIN_ALPHA and
  // whose colour is within TOLERANCE of RGB in each channel (empty when none).
  RECT InkBounds(uint32_t rgb, int tolerance = 40, uint8_t minAlpha = 128) const;
  // How many pixels of ROW are opaque-ish (alpha >= MIN_ALPHA) within [x0, x1).
  int CountOpaque(int row, int x0, int x1, uint8_t minAlpha = 200) const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// A picture of W x H pixels filled with ARGB.
std::unique_ptr<Gdiplus::Bitmap> SolidPicture(int w, int h, uint32_t argb);

// Channels of a stored pixel.
inline int Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(uint32_t p) { return p & 0xFF; }

}  // namespace ferncrest::testing
