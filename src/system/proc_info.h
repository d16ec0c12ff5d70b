// cProcInfo: a snapshot of the system's process information, to tell whether
// a process is suspended (a browser frozen by the system is no place to open
// a page). Also the start time of a process.
#pragma once
#include <windows.h>

#include <cstdint>

namespace ferncrest {

class cProcInfo {
 public:
  // NtQuerySystemInformation's shape; tests give their own.
  using QueryFunction = LONG(WINAPI*)(ULONG infoClass, PVOID buffer, ULONG size, PULONG returned);

  // QUERY null: NtQuerySystemInformation, looked up at the first Refresh.
  explicit cProcInfo(QueryFunction query = nullptr);
  virtual ~cProcInfo();
  cProcInfo(const cProcInfo&) = delete;
  cProcInfo& operator=(const cProcInfo&) = delete;

  // Takes a new snapshot (class 5, process information). Returns the query's
  // status (0 on success) or a Win32 error when the function or the memory
  // could not be had. A length mismatch grows the buffer and asks again, at
  // most 10 times and never beyond 64 MiB.
  LONG Refresh();

  // Looks PROCESS_ID up in the last snapshot. False when it is not there.
  bool Find(DWORD processId, bool& suspended) const;

  // A fresh snapshot: whether PROCESS_ID is listed, and if so whether its
  // first thread is suspended.
  static bool IsSuspended(DWORD processId, bool& suspended, QueryFunction query = nullptr);

  ULONG bufferSize() const { return bufferSize_; }

 private:
  void FreeBuffer();

  QueryFunction query_;
  void* buffer_ = nullptr;
  ULONG bufferSize_ = 1000;
  ULONG filled_ = 0;
};

// The creation time of the process in Unix seconds; false when the process
// cannot be opened or its times cannot be read.
bool GetProcessStartTime(DWORD processId, int64_t& unixSeconds);

}  // namespace ferncrest
