// The gateway envelope: one plain HTTP GET per attempt (GatewayGet) and the
// two retry rules of the fetch threads. The state a fetch thread works on is
// a reference-counted heap object, so that an owner going away at process
// exit never has to wait for a thread that still sits in the network: the
// owner asks it to stop, waits briefly, and leaves the rest to the thread,
// whose waits in the network end as soon as it is asked.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "util/velmor_thread.h"
#include "util/xmutex.h"

namespace ferncrest {

using FetchStatus = int;
constexpr FetchStatus kFetchPending = 0;
constexpr FetchStatus kFetchReady = 1;
constexpr FetchStatus kFetchFailed = 2;

constexpr uint16_t kGatewayPort = 80;
constexpr int kGatewayTimeoutMs = 5000;
constexpr DWORD kRetrySleepMs = 300;
constexpr int kChannelAttempts = 3;
// How long an owner's destructor gives its fetch thread after cancelling it.
constexpr DWORD kFetchStopWaitMs = 1;

// One attempt: the body of a "200" answer of HOST:80 for PATH, HOST also
// being the Host header; empty for any other status. Network failures throw.
// A set CANCEL event (may be null) ends every wait of the attempt, which then
// fails (see CTCPClient::SetCancelEvent).
std::string GatewayGet(const std::string& host, const std::string& path, HANDLE cancel = nullptr);

// What a fetch thread shares with its owner: the cancellation, the status and
// the lock over the record (the record lives in the derived state).
class GatewayFetchState {
 public:
  GatewayFetchState();
  GatewayFetchState(const GatewayFetchState&) = delete;
  GatewayFetchState& operator=(const GatewayFetchState&) = delete;

  void AddRef();
  void Release();

  // Sets cancelRequested and wakes a retry sleep.
  void Cancel();
  bool CancelRequested() const;
  // Sleeps MS, or less when cancelled meanwhile.
  void SleepUnlessCancelled(DWORD ms);
  // The manual-reset event Cancel sets (null when it could not be made): the
  // attempts' connections stop waiting once it is.
  HANDLE CancelEvent() const { return cancelEvent_; }

  FetchStatus Status() const { return status_; }
  // A status other than pending also sets SettledEvent.
  void SetStatus(FetchStatus status);
  // The manual-reset event set once the status is no longer pending (null
  // when it could not be made): the owner's waiters wake on it instead of
  // asking again and again.
  HANDLE SettledEvent() const { return settledEvent_; }

  CXMutex lock;

 protected:
  virtual ~GatewayFetchState();

 private:
  volatile LONG refs_ = 1;
  volatile LONG cancelRequested_ = 0;
  volatile LONG status_ = kFetchPending;
  HANDLE cancelEvent_ = nullptr;
  HANDLE settledEvent_ = nullptr;
};

// The channel rule: up to three attempts on the gateway host, 300 ms apart.
// False when cancelled after an empty attempt; otherwise BODY is the last
// answer (empty after three empty ones). ATTEMPT is GatewayGet in the program;
// it gets the state's cancel event.
using GatewayAttempt = std::string (*)(const std::string& host, const std::string& path, HANDLE cancel);
bool FetchByChannelRule(GatewayFetchState& state, const std::string& path, std::string& body,
                        GatewayAttempt attempt = &GatewayGet);

// The package rule: cycles until an answer arrives, each one the gateway host
// and then, when that gave nothing, the fallback address; 300 ms between
// cycles. False when cancelled.
bool FetchByPackageRule(GatewayFetchState& state, const std::string& path, std::string& body,
                        GatewayAttempt attempt = &GatewayGet);

// Base of the two fetch threads: holds a reference on its state for as long
// as it runs, and can be asked to stop without being waited for.
class CGatewayFetchThread : public CVelmorBasedThread {
 public:
  // Takes a reference on STATE. The derived constructor calls Start.
  explicit CGatewayFetchThread(GatewayFetchState* state);
  ~CGatewayFetchThread() override;

  // Sets cancelRequested and waits up to MS for the thread to end; true when
  // it has (then it may be deleted).
  bool Stop(DWORD ms);

  // What an owner does with its thread when it goes: stop it, delete it when
  // it ended, otherwise let it go on alone (it touches only its own object
  // and the state it holds; the process end takes it).
  static void Dispose(CGatewayFetchThread* thread);

 protected:
  GatewayFetchState* state_;
};

// Starts a fetch thread of type Thread on STATE, which the thread shares. On
// failure the caller's reference on STATE is released and "Create thread
// failed" (or the allocation's exception) is thrown.
template <typename Thread, typename State>
Thread* StartFetchThread(State* state) {
  Thread* thread = nullptr;
  try {
    thread = new Thread(state);
  } catch (...) {
    state->Release();
    throw;
  }
  if (!thread->GetThreadHandle()) {
    delete thread;
    state->Release();
    throw "Create thread failed";
  }
  return thread;
}

// The process-wide instance of a service whose construction starts a fetch:
// made on the first call, null when that failed, kept until the process ends.
template <typename Service>
Service* ProcessWideFetchService() {
  static const std::unique_ptr<Service> instance = []() -> std::unique_ptr<Service> {
    try {
      return std::unique_ptr<Service>(new Service());
    } catch (...) {
      return nullptr;
    }
  }();
  return instance.get();
}

}  // namespace ferncrest
