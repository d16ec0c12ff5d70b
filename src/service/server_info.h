// CServerInfo: what the gateway says about the installer's channel (welcome
// address, advertising account, attribution flag, application id and name),
// asked by a background thread that its first use starts.
#pragma once
#include <string>

#include "service/gateway_answer.h"
#include "service/gateway_request.h"

namespace ferncrest {

class IServerInfo {
 public:
  virtual FetchStatus GetStatus() = 0;
  // Texts point into the record; empty until an answer arrives.
  virtual const char* GetWelcomeUrl() = 0;
  virtual const char* GetAdvertisingAccountName() = 0;
  virtual bool GetWrenlyOcpc() = 0;
  virtual const char* GetAppId() = 0;
  virtual const char* GetAppName() = 0;
  virtual void ClearWelcomeUrl() = 0;

 protected:
  ~IServerInfo() = default;
};

// The request path for CODE, which is not escaped.
std::string ChannelRequestPath(const std::string& channelCode);

class CServerInfo final : public IServerInfo {
 public:
  // The one instance, made (and its fetch started) on the first call; null
  // when that failed. Lives until the process ends.
  static IServerInfo* GetInstance();

  // A fetch of its own starts at once, reading the channel code from
  // NetworkSettings. Throws when the thread cannot be made.
  CServerInfo();
  // Cancels the fetch and gives it a moment; never waits on the network.
  ~CServerInfo();
  CServerInfo(const CServerInfo&) = delete;
  CServerInfo& operator=(const CServerInfo&) = delete;

  FetchStatus GetStatus() override;
  const char* GetWelcomeUrl() override;
  const char* GetAdvertisingAccountName() override;
  bool GetWrenlyOcpc() override;
  const char* GetAppId() override;
  const char* GetAppName() override;
  void ClearWelcomeUrl() override;

  HANDLE FetchThreadHandle() const;

  struct State;

 private:
  State* state_;
  CGatewayFetchThread* thread_ = nullptr;
};

}  // namespace ferncrest
