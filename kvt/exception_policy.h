// Faults inside window procedures must reach the crash report. A 32-bit
// process on 64-bit Windows 7 (and Vista or Server 2008 with the same update)
// that gets a message through a kernel callback (WM_CREATE during
// CreateWindowEx, most messages a window receives from the system) has an
// exception raised there swallowed at the kernel boundary: the unhandled-
// exception filter never runs and the process goes on in a broken state.
// kernel32's user-mode exception policy turns that off where the system has it.
#pragma once

#include <windows.h>

namespace ferncrest::kvt {

// The flag of the policy that lets the kernel-callback filter swallow exceptions.
constexpr DWORD kProcessCallbackFilterEnabled = 0x1;

// Finds a kernel32 export by name (null when the system has none).
typedef FARPROC (*KernelExportLookup)(const char* name);

// The lookup the library uses: kernel32's own exports.
FARPROC FindKernelExport(const char* name);

// Clears the flag through GetProcessUserModeExceptionPolicy and
// SetProcessUserModeExceptionPolicy, found through LOOKUP. False (and nothing
// called) when either is missing, false too when a call fails.
bool LetCallbackExceptionsThrough(KernelExportLookup lookup);

}  // namespace ferncrest::kvt
