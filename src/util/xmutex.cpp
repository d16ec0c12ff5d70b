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

bool CXMutex::TryLock(DWORD timeoutMs) {
  if (!handle_) return true;
  const DWORD result = WaitForSingleObject(handle_, timeoutMs);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void CXMutex::Unlock() {
  if (handle_) ReleaseMutex(handle_);
}

}  // namespace ferncrest
