#include "util/process_info.h"

#include <tlhelp32.h>

#include "util/scoped_handle.h"
#include "util/system_dll_loading.h"

namespace ferncrest {
namespace {


// Calls VISIT for each entry of a process snapshot until it returns false.
// False when no snapshot could be taken.
bool WalkProcesses(const std::function<bool(const PROCESSENTRY32W&)>& visit) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!visit(entry)) break;
  }
  return true;
}

template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

constexpr DWORD kPathChars = 260;

using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using GetModuleFileNameExFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);

bool ImagePath(DWORD processId, bool allowQueryFullName, std::wstring& path) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process.valid()) return false;
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return false;

  // One spare character keeps the text terminated when a call fills the buffer.
  wchar_t buffer[kPathChars + 1] = {};
  bool ok = false;
  const auto queryFullName =
      allowQueryFullName ? LookUp<QueryFullProcessImageNameFn>(kernel32, "QueryFullProcessImageNameW") : nullptr;
  if (queryFullName) {
    DWORD size = kPathChars;
    ok = queryFullName(process.get(), 0, buffer, &size) != FALSE;
  } else {
    auto moduleFileName = LookUp<GetModuleFileNameExFn>(kernel32, "GetModuleFileNameExW");
    if (!moduleFileName) {
      static const HMODULE psapi = LoadSystemLibrary(L"psapi.dll");
      moduleFileName = LookUp<GetModuleFileNameExFn>(psapi, "GetModuleFileNameExW");
    }
    if (!moduleFileName) return false;
    ok = moduleFileName(process.get(), nullptr, buffer, kPathChars) != 0;
  }
  if (!ok) return false;
  path = buffer;
  return true;
}

}  // namespace

bool GetParentProcessId(DWORD processId, DWORD& parentId) {
  bool found = false;
  WalkProcesses([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != processId) return true;
    parentId = entry.th32ParentProcessID;
    found = true;
    return false;
  });
  return found;
}

bool GetProcessImagePath(DWORD processId, std::wstring& path) { return ImagePath(processId, true, path); }

bool GetProcessImagePathByModuleName(DWORD processId, std::wstring& path) {
  return ImagePath(processId, false, path);
}

bool ListRunningBrowsers(const ExeNameTest& nameTest, std::map<DWORD, std::wstring>& browsers) {
  return WalkProcesses([&](const PROCESSENTRY32W& entry) {
    // szExeFile is a fixed array; never read past it.
    const std::wstring name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
    if (nameTest && nameTest(name)) browsers.insert({entry.th32ProcessID, name});
    return true;
  });
}

}  // namespace ferncrest
