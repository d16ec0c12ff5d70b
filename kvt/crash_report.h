// The crash report: an unhandled-exception filter that writes a minidump into
// DataFolder()\dumps\, hands its path to the caller's callback (which usually
// commits records about it), flushes the outbox for at most kFlushDeadlineMs
// and ends the process with the exception code. The whole report has
// kCrashReportDeadlineMs: a watchdog thread ends the process then, whatever
// the callback or the dump writer still waits for.
#pragma once

#include <windows.h>

#include "kvt.h"

namespace ferncrest::kvt {

constexpr DWORD kCrashReportDeadlineMs = 30000;

// Installs the filter (once; a later call replaces the callback), starts the
// watchdog and lets exceptions raised in window procedures reach the filter
// where the system would swallow them. False when dbghelp.dll could not be
// loaded from the system directory; the filter is installed anyway and still
// calls the callback and flushes.
bool EnableCrashReport(KvtCrashCallback callback, void* context);

}  // namespace ferncrest::kvt
