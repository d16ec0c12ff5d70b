// The user's system proxy setting for a test's lifetime.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ferncrest::testing {

// Sets the current user's Internet connection settings (the binary
// DefaultConnectionSettings value that WinHTTP reads) for its lifetime and
// puts the earlier value back, or removes it, afterwards.
class SystemProxySetting {
 public:
  // MANUAL: proxy list text ("" for none); SCRIPT: configuration script URL.
  SystemProxySetting(const std::string& manual, const std::string& script);
  ~SystemProxySetting();
  SystemProxySetting(const SystemProxySetting&) = delete;
  SystemProxySetting& operator=(const SystemProxySetting&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool hadValue_ = false;
  std::vector<unsigned char> earlier_;
};

}  // namespace ferncrest::testing
