#include "crash_report.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <string>

#include "channel.h"
#include "data_folder.h"
#include "exception_policy.h"
#include "http_post.h"
#include "machine_id.h"
#include "util/system_dll_loading.h"

namespace ferncrest::kvt {
namespace {

typedef BOOL(WINAPI* MiniDumpWriteDumpFn)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// The dump gets at most this long.
constexpr DWORD kDumpWaitMs = 20000;

// Set while the process runs normally; read only by the filter.
KvtCrashCallback volatile g_callback = nullptr;
void* volatile g_context = nullptr;
MiniDumpWriteDumpFn volatile g_write_dump = nullptr;
// The dumps go into g_dump_folder, held below g_dump_root (see MakeDumpFile).
wchar_t g_dump_root[MAX_PATH + 1] = {};
wchar_t g_dump_folder[MAX_PATH + 1] = {};
volatile LONG g_installed = 0;
volatile LONG g_reporting_thread = 0;  // the thread whose crash is being reported
volatile LONG g_helper_thread = 0;     // the thread that writes its dump
volatile DWORD g_exit_code = 0;        // the exit code of the crashed process
// The watchdog: started with the filter, woken when a report begins.
HANDLE g_report_started = nullptr;

struct CrashJob {
  EXCEPTION_POINTERS* exception;
  DWORD thread_id;
  DWORD deadline;     // GetTickCount when the whole report must be over
  bool whole_report;  // the helper thread also runs the callback and the flush
  wchar_t name[64];
  wchar_t path[MAX_PATH + 64];
};

// Static, and filled in on the helper thread: the faulting stack may be
// nearly exhausted. Only one crash is ever reported.
CrashJob g_job;

// TerminateProcess rather than letting the system end the process: on
// Windows XP that goes through ExitProcess, which runs the detach code of
// every DLL in a process that has just crashed and can wait for ever on the
// loader lock that a frozen thread holds.
void EndProcess() { ::TerminateProcess(::GetCurrentProcess(), g_exit_code); }

DWORD WINAPI Watchdog(void*) {
  if (::WaitForSingleObject(g_report_started, INFINITE) != WAIT_OBJECT_0) return 0;
  ::Sleep(kCrashReportDeadlineMs);
  EndProcess();
  return 0;
}

// Started with the filter, not at the crash: a thread made inside a crashing
// process may never run (it first waits for the loader lock, which a frozen
// thread may hold).
void StartWatchdog() {
  g_report_started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_report_started == nullptr) return;
  HANDLE thread = ::CreateThread(nullptr, 64 * 1024, Watchdog, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread != nullptr) ::CloseHandle(thread);
}

void MakeDumpPath(CrashJob& job) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  swprintf(job.name, sizeof job.name / sizeof job.name[0], L"crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", now.wYear,
           now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, ::GetCurrentProcessId());
  swprintf(job.path, sizeof job.path / sizeof job.path[0], L"%ls%ls", g_dump_folder, job.name);
}

// The dump file, created new in its held folder (no heap: the process is
// crashing). The user's own programs can change that folder, so neither it
// nor the way to it may be a reparse point, and a file of that name that is
// already there is never opened.
HANDLE MakeDumpFile(const CrashJob& job) {
  GuardedFolder folder;
  if (!folder.Open(g_dump_root, g_dump_folder, true)) return INVALID_HANDLE_VALUE;
  return folder.OpenFile(job.name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
}

void WriteDump(CrashJob& job) {
  MiniDumpWriteDumpFn write_dump = g_write_dump;
  if (write_dump == nullptr) return;
  HANDLE file = MakeDumpFile(job);
  if (file == INVALID_HANDLE_VALUE) return;
  MINIDUMP_EXCEPTION_INFORMATION info = {};
  info.ThreadId = job.thread_id;
  info.ExceptionPointers = job.exception;
  info.ClientPointers = FALSE;
  const BOOL ok = write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                             job.exception ? &info : nullptr, nullptr, nullptr);
  ::CloseHandle(file);
  if (!ok) ::DeleteFileW(job.path);
}

// Calls the callback with a saved stack pointer, so that a callback declared
// stdcall by mistake (it pops its own arguments) cannot unbalance the stack of
// a process that is already crashing.
void CallCallback(KvtCrashCallback callback, void* context, const wchar_t* path) {
#if defined(__i386__)
  struct {
    KvtCrashCallback callback;
    void* context;
    const wchar_t* path;
  } call = {callback, context, path};
  __asm__ __volatile__(
      "movl %%esp, %%ebx\n\t"
      "pushl 8(%0)\n\t"
      "pushl 4(%0)\n\t"
      "call *(%0)\n\t"
      "movl %%ebx, %%esp\n\t"
      :
      : "S"(&call)
      : "eax", "ebx", "ecx", "edx", "memory", "cc");
#else
  callback(context, path);
#endif
}

void FinishReport(CrashJob& job) {
  KvtCrashCallback callback = g_callback;
  if (callback != nullptr) CallCallback(callback, g_context, job.path);
  DWORD flush_deadline = ::GetTickCount() + kFlushDeadlineMs;
  if (MillisecondsLeft(job.deadline) < kFlushDeadlineMs) flush_deadline = job.deadline;
  Channel::Instance().Flush(flush_deadline);
}

DWORD WINAPI CrashHelper(void* parameter) {
  CrashJob& job = *static_cast<CrashJob*>(parameter);
  g_helper_thread = static_cast<LONG>(::GetCurrentThreadId());
  try {
    MakeDumpPath(job);
    WriteDump(job);
    if (job.whole_report) FinishReport(job);
  } catch (...) {
    // Nothing leaves the thread; the crashed thread ends the process.
  }
  return 0;
}

void Report(EXCEPTION_POINTERS* exception, DWORD deadline) {
  CrashJob& job = g_job;
  job.exception = exception;
  job.thread_id = ::GetCurrentThreadId();
  job.deadline = deadline;
  job.whole_report = exception != nullptr && exception->ExceptionRecord != nullptr &&
                     exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
  // dbghelp also records the faulting thread best from outside.
  HANDLE helper = ::CreateThread(nullptr, 1 << 20, CrashHelper, &job, 0, nullptr);
  if (helper != nullptr) {
    DWORD wait = MillisecondsLeft(deadline);
    if (!job.whole_report && wait > kDumpWaitMs) wait = kDumpWaitMs;
    ::WaitForSingleObject(helper, wait);
    ::CloseHandle(helper);
  } else if (!job.whole_report) {
    MakeDumpPath(job);
    WriteDump(job);
  }
  // On the crashing thread, where the caller's own (recursive) locks may be held.
  if (!job.whole_report) FinishReport(job);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
  const LONG self = static_cast<LONG>(::GetCurrentThreadId());
  const LONG reporting = ::InterlockedCompareExchange(&g_reporting_thread, self, 0);
  if (reporting != 0) {
    // A second crash while one is reported. In the dump writer (dbghelp in a
    // damaged process): the report goes on at once, without a dump. On the
    // same thread (inside the callback): end at once. On another thread:
    // wait, so the report in progress is not cut short (it ends the process
    // when done, the watchdog at its deadline).
    if (self == g_helper_thread) {
      g_job.path[0] = 0;
      ::ExitThread(0);
    }
    if (reporting != self) ::Sleep(kCrashReportDeadlineMs);
    EndProcess();
    return EXCEPTION_EXECUTE_HANDLER;
  }
  g_exit_code = exception != nullptr && exception->ExceptionRecord != nullptr
                    ? exception->ExceptionRecord->ExceptionCode
                    : static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
  const DWORD deadline = ::GetTickCount() + kCrashReportDeadlineMs;
  if (g_report_started != nullptr) ::SetEvent(g_report_started);
  try {
    Report(exception, deadline);
  } catch (...) {
    // An exception cannot leave a filter: the process would end without its code.
  }
  EndProcess();
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool EnableCrashReport(KvtCrashCallback callback, void* context) {
  if (g_write_dump == nullptr) {
    HMODULE dbghelp = LoadSystemLibrary(L"dbghelp.dll");
    if (dbghelp != nullptr)
      g_write_dump = reinterpret_cast<MiniDumpWriteDumpFn>(
          reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  if (g_dump_folder[0] == 0) {
    std::wstring root = DataRoot();
    std::wstring folder = DataSubFolder(L"dumps");
    if (folder.empty()) {
      // The user's temporary folder, itself checked like the data folder.
      wchar_t temp[MAX_PATH + 1] = {};
      const DWORD n = ::GetTempPathW(MAX_PATH, temp);
      folder = n > 0 && n < MAX_PATH ? temp : L"";
      const size_t slash = folder.size() > 1 ? folder.find_last_of(L'\\', folder.size() - 2) : std::wstring::npos;
      root = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    }
    if (!root.empty() && folder.size() < MAX_PATH) {
      lstrcpynW(g_dump_root, root.c_str(), MAX_PATH);
      lstrcpynW(g_dump_folder, folder.c_str(), MAX_PATH);
    }
  }
  // What the report needs later is loaded and computed now, not in a crashing process.
  PreloadHttp();
  MachineId();
  g_context = context;
  g_callback = callback;
  if (::InterlockedExchange(&g_installed, 1) == 0) {
    // The filter lives in this module: it must stay loaded for good.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         g_dump_folder, &self);
    StartWatchdog();
    LetCallbackExceptionsThrough(FindKernelExport);
    ::SetUnhandledExceptionFilter(CrashFilter);
  }
  return g_write_dump != nullptr;
}

}  // namespace ferncrest::kvt
