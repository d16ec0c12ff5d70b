#include "util/xmutex.h"

namespace ferncrest {

CXMutex::CXMutex() : handle_(CreateMutexW(nullptr, FALSE, nullptr)) {}

CXMutex::~CXMutex() {
  if (handle_) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

void CXMutex::Lock() {
  // WAIT_ABANDONED (an owner thread ended while holding it) still grants ownership.
  if (handle_) WaitForSingleObject(handle_, INFINITE);
}

void CXMutex::Unlock() {
  if (handle_) ReleaseMutex(handle_);
}

}  // namespace ferncrest
