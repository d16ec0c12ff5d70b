// The fake gateway of tests/peers/gateway.sh as seen from the tests: its
// control file, its request log, and the suite's network environment.
#pragma once
#include <windows.h>

#include <json/json.h>

#include <string>
#include <vector>

namespace ferncrest {
namespace testing {

// The state folder of the running fake gateways; null when the suite runs
// without them (the peer tests then skip).
const char* GatewayStateDir();

#define SKIP_WITHOUT_GATEWAY()                                                       \
  do {                                                                               \
    if (!::ferncrest::testing::GatewayStateDir()) GTEST_SKIP() << "no fake gateway"; \
  } while (0)

// Writes the control document whole (temporary file, then rename).
void SetGatewayControl(const std::string& json);

// The request log's entries, all of them, in order.
std::vector<Json::Value> ReadGatewayLog();

// The entries after the first SKIP ones whose "kind" is KIND.
std::vector<Json::Value> GatewayRequests(size_t skip, const std::string& kind);

// The channel code in NetworkSettings (made for the whole suite).
void SetChannelCode(const std::string& code);

// Polls STATUS until it is not 0, at most MS; its last value.
template <class Info>
int WaitFetched(Info& info, DWORD ms) {
  const DWORD start = GetTickCount();
  while (info.GetStatus() == 0 && GetTickCount() - start < ms) Sleep(10);
  return info.GetStatus();
}

// A handle of HANDLE's thread that outlives its owner, closed on destruction.
class ThreadWatch {
 public:
  explicit ThreadWatch(HANDLE thread);
  ~ThreadWatch();
  ThreadWatch(const ThreadWatch&) = delete;
  ThreadWatch& operator=(const ThreadWatch&) = delete;
  bool Ended(DWORD ms) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace testing
}  // namespace ferncrest
