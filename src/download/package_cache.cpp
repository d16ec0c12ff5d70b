#include "download/package_cache.h"

#include "util/md5.h"
#include "util/text.h"

namespace ferncrest {

bool CachedPackageMatches(const std::wstring& md5, const std::wstring& path) {
  if (md5.empty() || path.empty()) return false;
  const std::string actual = Md5OfFile(path);
  return !actual.empty() && Utf8ToWide(actual) == md5;
}

}  // namespace ferncrest
