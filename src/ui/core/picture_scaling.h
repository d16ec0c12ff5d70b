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

// The same in bands, so that only a band of the source need be at hand (a
// picture converted for reading costs a converted copy of what is read):
// the source rows [*FIRST, *END) that the target rows [FIRST_ROW, FIRST_ROW +
// ROW_COUNT) read, within the source; an empty range when a size is not
// positive or the rows lie outside the target.
void SourceRowsOf(int sourceHeight, int targetHeight, int firstRow, int rowCount, int* first, int* end);
// Makes the target rows [FIRST_ROW, FIRST_ROW + ROW_COUNT) of TARGET (the whole
// target, row 0 at TARGET) from BAND, which holds the source rows from
// BAND_FIRST_ROW on, at least those SourceRowsOf names. Rows outside the
// target are skipped.
void ScalePixelRows(const uint32_t* band, int bandFirstRow, int sourceWidth, int sourceHeight, int sourceStride,
                    uint32_t* target, int targetWidth, int targetHeight, int targetStride, int firstRow, int rowCount);

}  // namespace ferncrest
