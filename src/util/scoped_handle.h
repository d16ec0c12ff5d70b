// ScopedHandle: a kernel handle (file, process, event, snapshot) closed with
// CloseHandle when the scope ends. Null and INVALID_HANDLE_VALUE both mean
// "none": Win32 functions return one or the other on failure.
#pragma once
#include <windows.h>

namespace ferncrest {

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace ferncrest
