#include "download/core/version_compare.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "util/core/version_text.h"

namespace ferncrest {

bool VersionNotOlder(const std::string& a, const std::string& b) {
  const std::vector<int64_t> left = SplitVersion(a);
  const std::vector<int64_t> right = SplitVersion(b);
  if (left.empty() || right.empty()) return false;
  const size_t parts = std::max(left.size(), right.size());
  for (size_t i = 0; i < parts; ++i) {
    const int64_t x = i < left.size() ? left[i] : 0;
    const int64_t y = i < right.size() ? right[i] : 0;
    if (x < y) return false;
  }
  return true;
}

}  // namespace ferncrest
