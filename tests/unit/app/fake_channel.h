// A channel configuration answer for the completion tests: pending for a
// number of looks, then ready or failed, with the values a test sets.
#pragma once
#include <string>

#include "service/gateway_request.h"
#include "service/server_info.h"

namespace ferncrest {

// Pending for the first PENDING_LOOKS looks, then STATUS.
class FakeChannel final : public IServerInfo {
 public:
  FetchStatus GetStatus() override { return looks++ < pendingLooks ? kFetchPending : status; }
  const char* GetWelcomeUrl() override { return welcome.c_str(); }
  const char* GetAdvertisingAccountName() override { return account.c_str(); }
  bool GetWrenlyOcpc() override { return attribution; }
  const char* GetAppId() override { return ""; }
  const char* GetAppName() override { return "ferncrest"; }
  void ClearWelcomeUrl() override { welcome.clear(); }

  int pendingLooks = 0;
  int looks = 0;
  FetchStatus status = kFetchReady;
  std::string welcome;
  std::string account;
  bool attribution = false;
};

}  // namespace ferncrest
