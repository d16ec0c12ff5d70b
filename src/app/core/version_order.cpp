#include "app/core/version_order.h"

#include <cstdint>
#include <vector>

#include "util/core/version_text.h"

namespace ferncrest {

int ComparePackageToInstalled(const std::string& packageVersion, const std::wstring& installedVersion) {
  const std::vector<int64_t> package = SplitVersion(packageVersion);
  const std::vector<int64_t> installed = SplitVersion(installedVersion);
  const size_t parts = package.size() > installed.size() ? package.size() : installed.size();
  for (size_t i = 0; i < parts; ++i) {
    const int64_t offered = i < package.size() ? package[i] : 0;
    const int64_t present = i < installed.size() ? installed[i] : 0;
    if (offered != present) return offered > present ? 1 : -1;
  }
  return 0;
}

}  // namespace ferncrest
