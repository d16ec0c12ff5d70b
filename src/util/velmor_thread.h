// CVelmorBasedThread: base of every worker thread. The thread is created
// suspended by the base constructor; a derived constructor initialises its own
// members and calls Start as its last step. The body is the virtual Run.
#pragma once
#include <windows.h>

#include <atomic>

namespace ferncrest {

class CVelmorBasedThread {
 public:
  CVelmorBasedThread();
  // Waits without time-out for the thread to end, then closes its handle. A
  // thread that was never started is let go first and ends with -1 at once.
  virtual ~CVelmorBasedThread();
  // The thread's body; its result is the thread's exit code.
  virtual int Run() = 0;

  CVelmorBasedThread(const CVelmorBasedThread&) = delete;
  CVelmorBasedThread& operator=(const CVelmorBasedThread&) = delete;

  // Lets the thread enter Run. Called once by the derived constructor.
  void Start();

  // The thread, for polling (a short wait tells whether it still runs); null
  // when it could not be created or after destruction.
  HANDLE GetThreadHandle() const { return thread_; }

 protected:
  // Waits up to TIMEOUT ms for the thread to end and tells whether it has (or
  // never existed). A thread that was never started is let go first, so it
  // ends at once without entering Run. The handle stays open.
  //
  // Every derived destructor tells its Run to stop and then calls Join()
  // before anything else is torn down. The wait in this base destructor comes
  // too late on its own: by then the derived members are destroyed and the
  // object is no longer of the derived type, so a Run still running, or one
  // not yet entered, would use a dead object.
  bool Join(DWORD timeout = INFINITE);

 private:
  static unsigned __stdcall ThreadEntry(void* self);

  std::atomic<bool> notStarted_{true};
  HANDLE thread_ = nullptr;
};

}  // namespace ferncrest
