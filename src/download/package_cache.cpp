#include "download/package_cache.h"

#include "util/file_system.h"
#include "util/md5.h"
#include "util/text.h"

namespace ferncrest {

PackageReader PackageReader::System() {
  using HeldReader = std::string (*)(HANDLE, Md5Stream*, int64_t);
  return PackageReader{Md5OfFile, static_cast<HeldReader>(Md5OfOpenFile), VerifyHeldFileSignature,
                       PrepareSignatureChecks};
}

bool CachedPackageMatches(const std::wstring& md5, const std::wstring& path, const PackageReader& reader) {
  if (md5.empty() || path.empty()) return false;
  const std::string actual = reader.md5OfPath(path);
  return !actual.empty() && Utf8ToWide(actual) == md5;
}

bool HeldPackageMatches(const std::wstring& md5, const std::wstring& path, HANDLE held, const std::string& heldMd5) {
  if (md5.empty() || path.empty() || heldMd5.empty() || Utf8ToWide(heldMd5) != md5) return false;
  return IsSameFile(held, path);
}

VerifiedFile VerifyPackageSignature(const std::wstring& path, const PublisherPolicy& policy,
                                    const PackageReader& reader) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return reader.verifyHeld(file, path, policy);
}

}  // namespace ferncrest
