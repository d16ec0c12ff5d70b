#include "download/core/byte_ranges.h"

namespace ferncrest {

std::vector<ByteRange> SplitIntoRanges(int64_t total, int count) {
  std::vector<ByteRange> ranges;
  if (count < 1 || total < 1) return ranges;
  const int64_t part = total / count;
  for (int i = 0; i < count; ++i) {
    ByteRange range;
    range.first = i * part;
    range.last = i + 1 == count ? total - 1 : (i + 1) * part - 1;
    ranges.push_back(range);
  }
  return ranges;
}

}  // namespace ferncrest
