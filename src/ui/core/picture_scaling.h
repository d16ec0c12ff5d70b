// Resampling of a picture to the size it is drawn at, once, so that painting
// copies pixels instead of filtering the full-size picture on every paint.
#pragma once
#include <cstdint>

namespace ferncrest {

// Bilinear resampling of premultiplied 32-bit pixels (four 8-bit channels in
// one word, each filtered alone), sampled at the pixel centres, the edges
// repeated. Strides are in pixels. Does nothing when a size is not positive.
void ScalePixels(const uint32_t* source, int sourceWidth, int sourceHeight, int sourceStride, uint32_t* target,
                 int targetWidth, int targetHeight, int targetStride);

}  // namespace ferncrest
