#include "net/abandonable_call.h"

#include <process.h>

namespace ferncrest {
namespace detail {
namespace {

unsigned __stdcall HelperEntry(void* argument) {
  const std::unique_ptr<std::shared_ptr<AbandonableJob>> job(static_cast<std::shared_ptr<AbandonableJob>*>(argument));
  try {
    (*job)->Run();
  } catch (...) {
    // The job records that it did not finish.
  }
  return 0;
}

}  // namespace

bool RunOnHelper(std::shared_ptr<AbandonableJob> job, HANDLE cancel) {
  if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return false;
  auto* argument = new std::shared_ptr<AbandonableJob>(std::move(job));
  // The CRT's own thread start, so the CRT's per-thread data is set up.
  const uintptr_t started = _beginthreadex(nullptr, 0, &HelperEntry, argument, 0, nullptr);
  if (!started) {
    delete argument;
    return false;
  }
  const HANDLE handles[2] = {reinterpret_cast<HANDLE>(started), cancel};
  // The first handle wins when both are set: a finished result is taken.
  const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  CloseHandle(handles[0]);
  return which == WAIT_OBJECT_0;
}

}  // namespace detail
}  // namespace ferncrest
