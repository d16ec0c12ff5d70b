// The setup program's command line and the progress estimate while it runs.
// Portable: no Win32 types, so the native sanitizer build tests the same code.
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

// "\"<setupFile>\" /SILENT /VERYSILENT /SP- /noicons [-noexperience ]-nowelcome /DIR=\"<installPath>\"".
// "-noexperience " is there only when the join plan was declined. Backslashes
// that end the install path are doubled before the closing quote, so
// CommandLineToArgvW and the C runtime read "C:\" and "D:\Games\" as one path
// and not as an escaped quote. Empty when either path is empty or holds a
// quote or a control character: such a path cannot be quoted safely.
std::wstring SetupCommandLine(const std::wstring& setupFile, const std::wstring& installPath, bool joinPlan);

// The percentage shown while the setup program runs: 80 plus the whole
// seconds since START_MS, 99 from 19 s on. Millisecond clocks wrap after
// 49.7 days; the unsigned difference is still the elapsed time.
int SetupProgressPercent(uint32_t startMs, uint32_t nowMs);

// A 32-bit exit code, Win32 error or trust result as an unsigned decimal.
std::string UnsignedDecimal(uint32_t code);

}  // namespace ferncrest
