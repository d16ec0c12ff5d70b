// The thread of a test server: runs a body that watches a stop event in every
// wait, until the body returns or Stop sets the event. Every server of the
// suites (TCP accept loops, the DNS server's receive loop) runs on one.
#pragma once
#include <windows.h>

#include <functional>

namespace ferncrest::testing {

class StoppableThread {
 public:
  using Body = std::function<void(HANDLE stop)>;

  StoppableThread();
  ~StoppableThread();
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;

  // Clears the stop event and runs BODY(stop event) on a new thread. False
  // when the thread runs already or could not be made.
  bool Start(Body body);
  // Sets the stop event and waits (at most 10 s) for the thread to end. The
  // event stays set until the next Start.
  void Stop();

  bool Running() const { return thread_ != nullptr; }
  HANDLE stop() const { return stop_; }

 private:
  static DWORD WINAPI Main(void* self);

  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  Body body_;
};

}  // namespace ferncrest::testing
