#include "support/counting_package_reader.h"

namespace ferncrest {
namespace testing {

CountingPackageReader* CountingPackageReader::active_ = nullptr;

CountingPackageReader::CountingPackageReader() { active_ = this; }

CountingPackageReader::~CountingPackageReader() {
  if (active_ == this) active_ = nullptr;
}

PackageReader CountingPackageReader::reader() const { return PackageReader{Md5OfPath, Md5OfHeld, VerifyHeld, Prepare}; }

void CountingPackageReader::Reset() {
  md5OfPath_ = 0;
  md5OfHeld_ = 0;
  signatures_ = 0;
  lastFrom_ = -1;
}

std::string CountingPackageReader::Md5OfPath(const std::wstring& path) {
  if (active_) ++active_->md5OfPath_;
  return PackageReader::System().md5OfPath(path);
}

std::string CountingPackageReader::Md5OfHeld(HANDLE file, Md5Stream* running, int64_t from) {
  if (active_) {
    ++active_->md5OfHeld_;
    active_->lastFrom_ = running ? from : 0;
  }
  return PackageReader::System().md5OfHeld(file, running, from);
}

VerifiedFile CountingPackageReader::VerifyHeld(HANDLE file, const std::wstring& path, const PublisherPolicy& policy) {
  if (active_) ++active_->signatures_;
  return PackageReader::System().verifyHeld(file, path, policy);
}

void CountingPackageReader::Prepare() {
  if (active_) ++active_->preparations_;
  PackageReader::System().prepareChecks();
}

}  // namespace testing
}  // namespace ferncrest
