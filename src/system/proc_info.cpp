#include "system/proc_info.h"

#include <winternl.h>

#include <cstddef>

#include "system/core/process_records.h"
#include "util/scoped_handle.h"

namespace ferncrest {
namespace {

constexpr ULONG kProcessInformationClass = 5;
constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004L);
constexpr int kMaxAttempts = 10;
constexpr ULONG kMaxBuffer = 64u * 1024u * 1024u;
constexpr ULONG kGrowth = 4000;

// The portable walk reads the records at these offsets.
#if !defined(_WIN64)
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, NumberOfThreads) == process_record::kNumberOfThreads, "");
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == process_record::kUniqueProcessId, "");
static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == process_record::kProcessSize, "");
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, ThreadState) == process_record::kThreadState, "");
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, WaitReason) == process_record::kWaitReason, "");
static_assert(sizeof(SYSTEM_THREAD_INFORMATION) == process_record::kThreadSize, "");
#endif

}  // namespace

cProcInfo::cProcInfo(QueryFunction query) : query_(query) {}

cProcInfo::~cProcInfo() { FreeBuffer(); }

void cProcInfo::FreeBuffer() {
  if (buffer_) LocalFree(buffer_);
  buffer_ = nullptr;
  filled_ = 0;
}

LONG cProcInfo::Refresh() {
  if (!query_) {
    // ntdll is in every process; never loaded by name from elsewhere.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    query_ = ntdll ? reinterpret_cast<QueryFunction>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                   : nullptr;
    if (!query_) return static_cast<LONG>(GetLastError() ? GetLastError() : ERROR_PROC_NOT_FOUND);
  }
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (!buffer_) {
      buffer_ = LocalAlloc(LMEM_FIXED, bufferSize_);
      if (!buffer_) return static_cast<LONG>(GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
    }
    ULONG returned = 0;
    const LONG status = query_(kProcessInformationClass, buffer_, bufferSize_, &returned);
    if (status != kLengthMismatch) {
      filled_ = status == 0 ? (returned > 0 && returned <= bufferSize_ ? returned : bufferSize_) : 0;
      return status;
    }
    FreeBuffer();
    if (returned > kMaxBuffer - kGrowth) return kLengthMismatch;
    // Processes come and go between the calls: a little more than asked.
    bufferSize_ = returned + kGrowth > bufferSize_ ? returned + kGrowth : bufferSize_ + kGrowth;
    if (bufferSize_ > kMaxBuffer) return kLengthMismatch;
  }
  return kLengthMismatch;
}

bool cProcInfo::Find(DWORD processId, bool& suspended) const {
  const ProcessRecordLookup found =
      FindProcessRecord(static_cast<const unsigned char*>(buffer_), buffer_ ? filled_ : 0, processId);
  if (found == ProcessRecordLookup::kNotFound) return false;
  suspended = found == ProcessRecordLookup::kSuspended;
  return true;
}

bool cProcInfo::IsSuspended(DWORD processId, bool& suspended, QueryFunction query) {
  cProcInfo info(query);
  if (info.Refresh() != 0) return false;
  return info.Find(processId, suspended);
}

bool GetProcessStartTime(DWORD processId, int64_t& unixSeconds) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process.valid()) return false;
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) return false;
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(creation.dwHighDateTime) << 32) |
                                             creation.dwLowDateTime);
  unixSeconds = (ticks - 116444736000000000LL) / 10000000LL;
  return true;
}

}  // namespace ferncrest
