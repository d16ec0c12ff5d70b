// The number each analytics event carries: the time of day in seconds (mod
// 10,000,000) times 100, plus the process's event serial (mod 100).
#pragma once
#include <cstdint>

namespace ferncrest {

uint32_t EventNumber(int64_t unixTime, uint32_t serial);

}  // namespace ferncrest
