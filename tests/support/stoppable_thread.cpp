#include "support/stoppable_thread.h"

#include <utility>

namespace ferncrest::testing {
namespace {

// A body sees the stop event within its own poll interval (50-100 ms).
constexpr DWORD kStopWaitMs = 10000;

}  // namespace

StoppableThread::StoppableThread() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StoppableThread::~StoppableThread() {
  Stop();
  CloseHandle(stop_);
}

bool StoppableThread::Start(Body body) {
  if (thread_ || !stop_) return false;
  ResetEvent(stop_);
  body_ = std::move(body);
  thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
  return thread_ != nullptr;
}

void StoppableThread::Stop() {
  if (stop_) SetEvent(stop_);
  if (!thread_) return;
  WaitForSingleObject(thread_, kStopWaitMs);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI StoppableThread::Main(void* self) {
  auto* thread = static_cast<StoppableThread*>(self);
  thread->body_(thread->stop_);
  return 0;
}

}  // namespace ferncrest::testing
