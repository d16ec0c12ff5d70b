#include "service/gateway_request.h"

#include "net/core/http_message.h"
#include "net/tcp_http.h"
#include "settings.h"

namespace ferncrest {

std::string GatewayGet(const std::string& host, const std::string& path, HANDLE cancel) {
  CTCPHttp http(host, kGatewayPort, cancel);
  http.SetRecvTimeout(kGatewayTimeoutMs);
  http.SetSendTimeout(kGatewayTimeoutMs);
  return http.GetBody(host, path, kAnswerBodyLimit);
}

GatewayFetchState::GatewayFetchState() {
  cancelEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  settledEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

GatewayFetchState::~GatewayFetchState() {
  if (cancelEvent_) CloseHandle(cancelEvent_);
  if (settledEvent_) CloseHandle(settledEvent_);
}

void GatewayFetchState::SetStatus(FetchStatus status) {
  InterlockedExchange(&status_, status);
  if (settledEvent_ && status != kFetchPending) SetEvent(settledEvent_);
}

void GatewayFetchState::AddRef() { InterlockedIncrement(&refs_); }

void GatewayFetchState::Release() {
  if (InterlockedDecrement(&refs_) == 0) delete this;
}

void GatewayFetchState::Cancel() {
  InterlockedExchange(&cancelRequested_, 1);
  if (cancelEvent_) SetEvent(cancelEvent_);
}

bool GatewayFetchState::CancelRequested() const { return cancelRequested_ != 0; }

void GatewayFetchState::SleepUnlessCancelled(DWORD ms) {
  if (cancelEvent_)
    WaitForSingleObject(cancelEvent_, ms);
  else
    Sleep(ms);
}

namespace {

// An exception of any kind counts as an empty answer.
std::string TryAttempt(GatewayFetchState& state, GatewayAttempt attempt, const std::string& host,
                       const std::string& path) {
  try {
    return attempt(host, path, state.CancelEvent());
  } catch (...) {
    return std::string();
  }
}

}  // namespace

bool FetchByChannelRule(GatewayFetchState& state, const std::string& path, std::string& body,
                        GatewayAttempt attempt) {
  body.clear();
  for (int i = 0; i < kChannelAttempts; ++i) {
    if (i > 0) {
      state.SleepUnlessCancelled(kRetrySleepMs);
      if (state.CancelRequested()) return false;
    }
    body = TryAttempt(state, attempt, settings::kGatewayHost, path);
    if (!body.empty()) return true;
    if (state.CancelRequested()) return false;
  }
  return true;
}

bool FetchByPackageRule(GatewayFetchState& state, const std::string& path, std::string& body,
                        GatewayAttempt attempt) {
  body.clear();
  for (bool first = true;; first = false) {
    if (state.CancelRequested()) return false;
    if (!body.empty()) return true;
    if (!first) {
      state.SleepUnlessCancelled(kRetrySleepMs);
      if (state.CancelRequested()) return false;
    }
    body = TryAttempt(state, attempt, settings::kGatewayHost, path);
    if (state.CancelRequested()) return false;
    if (body.empty()) body = TryAttempt(state, attempt, settings::kGatewayFallbackIp, path);
  }
}

CGatewayFetchThread::CGatewayFetchThread(GatewayFetchState* state) : state_(state) { state_->AddRef(); }

CGatewayFetchThread::~CGatewayFetchThread() {
  // Owners delete a thread only once it ended (Dispose), so this returns at once.
  state_->Cancel();
  Join();
  state_->Release();
}

bool CGatewayFetchThread::Stop(DWORD ms) {
  state_->Cancel();
  return Join(ms);
}

void CGatewayFetchThread::Dispose(CGatewayFetchThread* thread) {
  if (!thread) return;
  if (thread->Stop(kFetchStopWaitMs)) delete thread;
}

}  // namespace ferncrest
