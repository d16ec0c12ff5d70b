// The crash report: an unhandled-exception filter that writes a minidump into
// DataFolder()\dumps\, hands its path to the caller's callback (which usually
// commits records about it), flushes the outbox for at most kFlushDeadlineMs
// and lets the process end.
#pragma once

#include "kvt.h"

namespace ferncrest::kvt {

// Installs the filter (once; a later call replaces the callback). False when
// dbghelp.dll could not be loaded from the system directory; the filter is
// installed anyway and still calls the callback and flushes.
bool EnableCrashReport(KvtCrashCallback callback, void* context);

}  // namespace ferncrest::kvt
