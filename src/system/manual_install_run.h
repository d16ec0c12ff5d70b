// The setup program started by the user's own choice after the silent runs
// failed: the same checked copy in the run folder, but started through the
// shell, shown normally and without switches, so the user sees its pages.
#pragma once
#include <windows.h>

#include <string>

#include "util/authenticode.h"

namespace ferncrest {

// Copies PACKAGE into RUN_FOLDER, checks the copy and, only when it passes,
// opens it with ShellExecuteExW (the run folder as its folder), holding the
// copy until the call has returned. True when the program was started;
// ERROR (when given) gets 0, the Win32 error or the trust result. Call it on
// a thread with COM initialised (the window thread).
bool StartManualInstall(const std::wstring& packagePath, const std::wstring& runFolder,
                        const PublisherPolicy& policy, DWORD* error = nullptr);
// The same in the run folder, with the maker's publishers.
bool StartManualInstall(const std::wstring& packagePath);

}  // namespace ferncrest
