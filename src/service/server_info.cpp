#include "service/server_info.h"

#include <memory>
#include <utility>

#include "net/network_settings.h"

namespace ferncrest {

struct CServerInfo::State : GatewayFetchState {
  ChannelRecord record;
};

std::string ChannelRequestPath(const std::string& channelCode) {
  return "/applicationService/channel/welcome?channel=" + channelCode;
}

namespace {

class CReadServerInfoThread final : public CGatewayFetchThread {
 public:
  explicit CReadServerInfoThread(GatewayFetchState* state) : CGatewayFetchThread(state) { Start(); }
  ~CReadServerInfoThread() override { Join(); }

  int Run() override {
    auto& state = static_cast<CServerInfo::State&>(*state_);
    try {
      std::string code;
      GetChannelCode(code);
      if (!code.empty()) {
        std::string body;
        if (!FetchByChannelRule(state, ChannelRequestPath(code), body)) throw "user cancel";
        ChannelRecord fresh = ParseChannelAnswer(body);
        CXMutexGuard guard(state.lock);
        state.record = std::move(fresh);
      }
      state.SetStatus(kFetchReady);
      return 0;
    } catch (...) {
      state.SetStatus(kFetchFailed);
      return 1;
    }
  }
};

}  // namespace

IServerInfo* CServerInfo::GetInstance() { return ProcessWideFetchService<CServerInfo>(); }

CServerInfo::CServerInfo() : state_(new State()) { thread_ = StartFetchThread<CReadServerInfoThread>(state_); }

CServerInfo::~CServerInfo() {
  CGatewayFetchThread::Dispose(thread_);
  state_->Release();
}

FetchStatus CServerInfo::GetStatus() { return state_->Status(); }
const char* CServerInfo::GetWelcomeUrl() { return state_->record.welcomeUrl.c_str(); }
const char* CServerInfo::GetAdvertisingAccountName() { return state_->record.advertisingAccountName.c_str(); }
bool CServerInfo::GetWrenlyOcpc() { return state_->record.wrenlyOcpc; }
const char* CServerInfo::GetAppId() { return state_->record.appId.c_str(); }
const char* CServerInfo::GetAppName() { return state_->record.appName.c_str(); }

void CServerInfo::ClearWelcomeUrl() {
  CXMutexGuard guard(state_->lock);
  state_->record.welcomeUrl.clear();
}

HANDLE CServerInfo::FetchThreadHandle() const { return thread_->GetThreadHandle(); }

}  // namespace ferncrest
