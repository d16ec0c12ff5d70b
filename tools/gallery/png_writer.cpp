/*
 * Converts premultiplied pixels to straight alpha in a copy and has GDI+ encode it as PNG; GDI+
 * must already be started, or the encoder lookup fails and the save returns false.
 */
#include "png_writer.h"

#include <objidl.h>
#include <gdiplus.h>

#include <vector>

namespace ferncrest {

namespace {

bool PngEncoder(CLSID& clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // size is in bytes and covers more than the structs: the strings they point to, such as
  // MimeType, lie in the same buffer.
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SavePremultipliedPng(const uint32_t* pixels, int width, int height, const std::wstring& path) {
  CLSID png;
  if (!PngEncoder(png)) return false;
  // PNG keeps straight alpha: undo the premultiplication.
  std::vector<uint32_t> straight(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < straight.size(); ++i) {
    const uint32_t p = pixels[i];
    const uint32_t a = p >> 24;
    if (a == 0) {
      straight[i] = 0;
      continue;
    }
    // Rounds to nearest: c = 64 with a = 128 gives 16384 / 128 = 128. The cap stops a channel
    // above its alpha from spilling into its neighbour.
    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    straight[i] = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
  }
  // The bitmap reads this memory in place, so straight must outlive it.
  Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(straight.data()));
  return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

}  // namespace ferncrest
