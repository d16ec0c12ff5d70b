// Other processes as a process snapshot shows them: parents, image paths and
// the running browsers. Failures give false, never an exception.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>

namespace ferncrest {

// The id of the process that started PROCESS_ID; false when that process is
// not in the snapshot.
bool GetParentProcessId(DWORD processId, DWORD& parentId);

// The full path of the process's executable (at most 260 characters). Uses
// QueryFullProcessImageNameW where kernel32 has it (Vista and later), else
// GetModuleFileNameExW.
bool GetProcessImagePath(DWORD processId, std::wstring& path);

// The Windows XP way of GetProcessImagePath, without QueryFullProcessImageNameW.
bool GetProcessImagePathByModuleName(DWORD processId, std::wstring& path);

// Adds every running process whose executable file name passes NAME_TEST to
// BROWSERS (process id to executable file name). False only when no snapshot
// could be taken.
using ExeNameTest = std::function<bool(const std::wstring& exeName)>;
bool ListRunningBrowsers(const ExeNameTest& nameTest, std::map<DWORD, std::wstring>& browsers);

}  // namespace ferncrest
