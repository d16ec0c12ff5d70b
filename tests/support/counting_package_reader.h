// A PackageReader that counts how often a package file is read, in front of
// the system's readers: every MD5 pass and every signature check.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "download/package_cache.h"

namespace ferncrest {
namespace testing {

class CountingPackageReader {
 public:
  // Starts every count at 0; one counter at a time is active.
  CountingPackageReader();
  ~CountingPackageReader();
  CountingPackageReader(const CountingPackageReader&) = delete;
  CountingPackageReader& operator=(const CountingPackageReader&) = delete;

  PackageReader reader() const;
  int md5Passes() const { return md5OfPath_ + md5OfHeld_; }
  int md5OfPath() const { return md5OfPath_; }
  int signatureChecks() const { return signatures_; }
  // How often the checks were prepared (PrepareSignatureChecks); counted
  // from construction on, Reset leaves it.
  int preparations() const { return preparations_; }
  // Where the last MD5 pass through a held handle began (0: the whole file).
  int64_t lastHeldFrom() const { return lastFrom_; }
  void Reset();

 private:
  static std::string Md5OfPath(const std::wstring& path);
  static std::string Md5OfHeld(HANDLE file, Md5Stream* running, int64_t from);
  static VerifiedFile VerifyHeld(HANDLE file, const std::wstring& path, const PublisherPolicy& policy);
  static void Prepare();

  static CountingPackageReader* active_;
  std::atomic<int> md5OfPath_{0};
  std::atomic<int> md5OfHeld_{0};
  std::atomic<int> signatures_{0};
  std::atomic<int> preparations_{0};
  std::atomic<int64_t> lastFrom_{-1};
};

}  // namespace testing
}  // namespace ferncrest
