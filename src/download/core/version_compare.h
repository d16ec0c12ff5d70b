// Whether a package version is good enough compared with another one.
#pragma once
#include <string>

namespace ferncrest {

// True when version A is not older than B, part by part: both are split at
// "." (empty pieces dropped) and every number of A must be greater than or
// equal to the number at the same place in B ("2.0" is not >= "1.5": each part
// stands alone). A version with fewer parts counts its missing parts as 0, so
// "3.7" against "3.7.0.0" holds. Either text without any part gives false.
bool VersionNotOlder(const std::string& a, const std::string& b);

}  // namespace ferncrest
