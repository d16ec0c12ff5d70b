// Facts about the running Windows: its generation, its true version numbers,
// whether it is 64-bit, and the display scale. None of these raise; failures
// give the documented fall-back results.
#pragma once
#include <windows.h>

#include <cstdint>

#include "util/core/windows_version_class.h"

namespace ferncrest {

// One of the WindowsVersionClass values, computed on the first call and kept.
// kWindowsOther when the version cannot be read.
int GetWindowsVersionClass();

// The real version numbers from ntdll's RtlGetNtVersionNumbers, which no
// compatibility shim changes (BUILD carries flag bits in its top nibble). The
// outputs are left untouched when the function does not exist.
void GetNtVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build);

// True on 64-bit Windows, also for this 32-bit process running under WOW64.
bool Is64BitWindows();

// The display factor of a device context: the ratio of the physical to the
// virtualised screen width when the system scales the program, otherwise the
// logical pixels per inch over 96.
double GetDisplayScale(HDC dc);

}  // namespace ferncrest
