// Version texts such as "1.2.3.4" split into their numbers. Comparing them is
// left to the callers, whose rules differ.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ferncrest {

// Splits at "." with empty pieces dropped and reads each piece's leading
// decimal number (0 when a piece has none). An empty text gives no numbers.
std::vector<int64_t> SplitVersion(const std::string& version);
std::vector<int64_t> SplitVersion(const std::wstring& version);

}  // namespace ferncrest
