// Human-readable byte counts for the install pages ("27.0 MB").
#pragma once
#include <string>

namespace ferncrest {

// One decimal place and the unit B, KB, MB, GB or TB (powers of 1024).
std::wstring FormatSize(double bytes);

}  // namespace ferncrest
