#include "ui/core/picture_scaling.h"

#include <cstddef>
#include <vector>

namespace ferncrest {

namespace {

// One axis: for each target position the two source positions and the
// weight of the second, in 1/256.
struct Tap {
  int first;
  int second;
  uint32_t weight;
};

std::vector<Tap> Taps(int sourceLength, int targetLength) {
  std::vector<Tap> taps(static_cast<std::size_t>(targetLength));
  const double ratio = static_cast<double>(sourceLength) / targetLength;
  for (int i = 0; i < targetLength; ++i) {
    double at = (i + 0.5) * ratio - 0.5;
    if (at < 0) at = 0;
    int first = static_cast<int>(at);
    if (first > sourceLength - 1) first = sourceLength - 1;
    const int second = first + 1 < sourceLength ? first + 1 : first;
    const uint32_t weight = static_cast<uint32_t>((at - first) * 256.0 + 0.5);
    taps[static_cast<std::size_t>(i)] = Tap{first, second, weight > 256 ? 256u : weight};
  }
  return taps;
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= (((x * (256 - weight) + y * weight) + 128) >> 8) << shift;
  }
  return out;
}

}  // namespace

void ScalePixels(const uint32_t* source, int sourceWidth, int sourceHeight, int sourceStride, uint32_t* target,
                 int targetWidth, int targetHeight, int targetStride) {
  ScalePixelRows(source, 0, sourceWidth, sourceHeight, sourceStride, target, targetWidth, targetHeight, targetStride, 0,
                 targetHeight);
}

void SourceRowsOf(int sourceHeight, int targetHeight, int firstRow, int rowCount, int* first, int* end) {
  *first = *end = 0;
  const int from = firstRow < 0 ? 0 : firstRow;
  const int to = rowCount > targetHeight - firstRow ? targetHeight : firstRow + rowCount;
  if (sourceHeight <= 0 || targetHeight <= 0 || rowCount <= 0 || from >= to) return;
  const std::vector<Tap> rows = Taps(sourceHeight, targetHeight);
  // The taps only grow along the axis.
  *first = rows[static_cast<std::size_t>(from)].first;
  *end = rows[static_cast<std::size_t>(to - 1)].second + 1;
}

void ScalePixelRows(const uint32_t* band, int bandFirstRow, int sourceWidth, int sourceHeight, int sourceStride,
                    uint32_t* target, int targetWidth, int targetHeight, int targetStride, int firstRow, int rowCount) {
  if (!band || !target || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return;
  const int from = firstRow < 0 ? 0 : firstRow;
  const int to = rowCount > targetHeight - firstRow ? targetHeight : firstRow + rowCount;
  if (rowCount <= 0 || from >= to) return;
  const std::vector<Tap> columns = Taps(sourceWidth, targetWidth);
  const std::vector<Tap> rows = Taps(sourceHeight, targetHeight);
  const auto sourceRow = [&](int index) {
    return band + static_cast<std::size_t>(index - bandFirstRow) * static_cast<std::size_t>(sourceStride);
  };
  for (int y = from; y < to; ++y) {
    const Tap& row = rows[static_cast<std::size_t>(y)];
    const uint32_t* upper = sourceRow(row.first);
    const uint32_t* lower = sourceRow(row.second);
    uint32_t* out = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(targetStride);
    for (int x = 0; x < targetWidth; ++x) {
      const Tap& column = columns[static_cast<std::size_t>(x)];
      const uint32_t top = Mix(upper[column.first], upper[column.second], column.weight);
      const uint32_t bottom = Mix(lower[column.first], lower[column.second], column.weight);
      out[x] = Mix(top, bottom, row.weight);
    }
  }
}

}  // namespace ferncrest
