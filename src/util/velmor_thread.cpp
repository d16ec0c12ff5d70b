#include "util/velmor_thread.h"

#include <process.h>

namespace ferncrest {

CVelmorBasedThread::CVelmorBasedThread() {
  // The CRT's own thread start, so the CRT's per-thread data is set up.
  const uintptr_t handle = _beginthreadex(nullptr, 0, &CVelmorBasedThread::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
  thread_ = reinterpret_cast<HANDLE>(handle);
}

CVelmorBasedThread::~CVelmorBasedThread() {
  if (!thread_) return;
  Join(INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

void CVelmorBasedThread::Start() {
  notStarted_ = false;
  if (thread_) ResumeThread(thread_);
}

bool CVelmorBasedThread::Join(DWORD timeout) {
  if (!thread_) return true;
  if (notStarted_) ResumeThread(thread_);
  return WaitForSingleObject(thread_, timeout) == WAIT_OBJECT_0;
}

unsigned __stdcall CVelmorBasedThread::ThreadEntry(void* self) {
  auto* thread = static_cast<CVelmorBasedThread*>(self);
  if (thread->notStarted_) return static_cast<unsigned>(-1);
  return static_cast<unsigned>(thread->Run());
}

}  // namespace ferncrest
