// CXMutex: an unnamed Win32 mutex used as a lock around data shared between
// the window thread and the workers.
#pragma once
#include <windows.h>

namespace ferncrest {

class CXMutex {
 public:
  CXMutex();
  virtual ~CXMutex();
  CXMutex(const CXMutex&) = delete;
  CXMutex& operator=(const CXMutex&) = delete;

  // Both do nothing when the mutex could not be created. Lock waits without
  // time-out; the same thread may lock again (a Win32 mutex is recursive) and
  // must then unlock as often.
  void Lock();
  void Unlock();
  // Lock, waiting at most TIMEOUT_MS (0: only when it is free at once). True
  // when the caller now holds it, and when there is no mutex (as Lock).
  bool TryLock(DWORD timeoutMs);

 private:
  HANDLE handle_ = nullptr;
};

// Holds a CXMutex for the lifetime of a scope.
class CXMutexGuard {
 public:
  explicit CXMutexGuard(CXMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~CXMutexGuard() { mutex_.Unlock(); }
  CXMutexGuard(const CXMutexGuard&) = delete;
  CXMutexGuard& operator=(const CXMutexGuard&) = delete;

 private:
  CXMutex& mutex_;
};

}  // namespace ferncrest
