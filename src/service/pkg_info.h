// CPkgInfo: the product package the installer downloads, asked of the gateway
// once by a background thread that its first use starts.
#pragma once
#include <cstdint>
#include <string>

#include "service/gateway_answer.h"
#include "service/gateway_request.h"

namespace ferncrest {

class IPkgInfo {
 public:
  virtual FetchStatus GetStatus() = 0;
  virtual int64_t GetPackageSize() = 0;
  virtual int64_t GetInstallationSize() = 0;
  // Null when empty; valid until the record next changes.
  virtual const char* GetVersionCode() = 0;
  virtual unsigned GetUrlCount() = 0;
  // Null when INDEX is not below the count.
  virtual const char* GetUrl(unsigned index) = 0;
  virtual const char* GetMd5() = 0;
  // Empties the texts and the entries and sets both sizes to 0.
  virtual void Clear() = 0;
  // A manual-reset event set once the status is no longer pending, to wait
  // on between looks at it; null when there is none (then only a pause).
  virtual HANDLE SettledEvent() { return nullptr; }

 protected:
  ~IPkgInfo() = default;
};

// The request path for VERSION ("0.9.0.1" when empty) and the system's
// bitness; nothing is escaped.
std::string PackageRequestPath(const std::string& version, bool is64BitSystem);

class CPkgInfo final : public IPkgInfo {
 public:
  // The one instance, made (and its fetch started) on the first call; null
  // when that failed. Lives until the process ends.
  static IPkgInfo* GetInstance();

  // A fetch of its own starts at once (tests make their own instances).
  // Throws when the thread cannot be made.
  CPkgInfo();
  // Cancels the fetch and gives it a moment; never waits on the network.
  ~CPkgInfo();
  CPkgInfo(const CPkgInfo&) = delete;
  CPkgInfo& operator=(const CPkgInfo&) = delete;

  FetchStatus GetStatus() override;
  int64_t GetPackageSize() override;
  int64_t GetInstallationSize() override;
  const char* GetVersionCode() override;
  unsigned GetUrlCount() override;
  const char* GetUrl(unsigned index) override;
  const char* GetMd5() override;
  void Clear() override;
  HANDLE SettledEvent() override;

  // The fetch thread, for tests that wait for its end.
  HANDLE FetchThreadHandle() const;

  struct State;

 private:
  State* state_;
  CGatewayFetchThread* thread_ = nullptr;
};

}  // namespace ferncrest
