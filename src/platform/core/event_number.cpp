#include "platform/core/event_number.h"

namespace ferncrest {

uint32_t EventNumber(int64_t unixTime, uint32_t serial) {
  int64_t seconds = unixTime % 10000000;
  if (seconds < 0) seconds += 10000000;  // a clock before 1970 still gives a number in range
  return static_cast<uint32_t>(seconds * 100 + serial % 100);
}

}  // namespace ferncrest
