// How a package is split into the byte ranges that the workers fetch at once.
#pragma once
#include <cstdint>
#include <vector>

namespace ferncrest {

struct ByteRange {
  int64_t first = 0;  // offset of the range's first byte
  int64_t last = -1;  // offset of its last byte (inclusive); below first when empty
};

// COUNT ranges of TOTAL bytes in file order: each TOTAL / COUNT bytes long,
// the last one also taking the remainder. A package smaller than COUNT gives
// empty ranges before the last (1 byte in 2: 0 to -1, then 0 to 0). No ranges
// for a COUNT below 1 or a TOTAL below 1.
std::vector<ByteRange> SplitIntoRanges(int64_t total, int count);

}  // namespace ferncrest
