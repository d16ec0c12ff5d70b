// Small Win32 owners and conversions used throughout the library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest::kvt {

// A kernel handle; both null and INVALID_HANDLE_VALUE mean none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A critical section that is never deleted: the library's shared state lives
// until the process ends, and threads may still run during process exit.
class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { ::EnterCriticalSection(&cs_); }
  void Leave() { ::LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

// A named mutex shared with the other processes of this user that load the
// library. An abandoned mutex (its owner crashed) counts as acquired.
class NamedMutex {
 public:
  explicit NamedMutex(const std::wstring& name);
  // Waits at most TIMEOUT_MS; with CANCEL, also returns false once it is signalled.
  bool Acquire(DWORD timeout_ms, HANDLE cancel = nullptr);
  void Release() { ::ReleaseMutex(mutex_.get()); }
  bool valid() const { return mutex_.valid(); }

 private:
  UniqueHandle mutex_;
};

class ScopedMutex {
 public:
  ScopedMutex(NamedMutex& mutex, DWORD timeout_ms, HANDLE cancel = nullptr)
      : mutex_(mutex), owned_(mutex.Acquire(timeout_ms, cancel)) {}
  ~ScopedMutex() {
    if (owned_) mutex_.Release();
  }
  ScopedMutex(const ScopedMutex&) = delete;
  ScopedMutex& operator=(const ScopedMutex&) = delete;
  bool owned() const { return owned_; }

 private:
  NamedMutex& mutex_;
  bool owned_;
};

std::wstring Utf8ToWide(const std::string& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

int64_t UnixTimeNow();

// Milliseconds left until DEADLINE (a GetTickCount value), 0 when it passed.
DWORD MillisecondsLeft(DWORD deadline);

}  // namespace ferncrest::kvt
