#include "util/system_dll_loading.h"

#include <delayimp.h>

#include <string>

namespace ferncrest {
namespace {

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring dir(buffer, n);
  if (dir.back() != L'\\') dir += L'\\';
  return dir;
}

// True when the process's activation context (the exe's manifest) redirects
// NAME to a side-by-side assembly: then the bare name resolves there and never
// reaches the search path.
bool IsRedirectedBySideBySide(const wchar_t* name) {
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof(data);
  return ::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name,
                                    &data) != FALSE;
}

// mingw's delay-load helper falls back to LoadLibraryA(bare name) when the hook
// returns null, so the hook never returns null: a DLL that is not in the system
// directory fails like any failed delay load, with the helper's exception.
FARPROC WINAPI DelayLoadHook(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr)
    return nullptr;
  wchar_t name[MAX_PATH] = {};
  if (::MultiByteToWideChar(CP_ACP, 0, info->szDll, -1, name, MAX_PATH) == 0) name[0] = 0;
  HMODULE module = name[0] ? LoadSystemLibrary(name) : nullptr;
  if (module == nullptr) {
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    ::RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  }
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace
}  // namespace ferncrest

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = ferncrest::DelayLoadHook;
}

namespace ferncrest {

void RestrictDllSearchToSystem() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCWSTR);
  const DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default) set_default(kSearchSystem32);
  // Removes the current directory from the search order (XP SP1 and later).
  auto set_dll_directory = reinterpret_cast<SetDllDirectoryFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDllDirectoryW")));
  if (set_dll_directory) set_dll_directory(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (name == nullptr || *name == 0) return nullptr;
  for (const wchar_t* c = name; *c; ++c)
    if (*c == L'\\' || *c == L'/' || *c == L':') return nullptr;
  if (IsRedirectedBySideBySide(name)) return ::LoadLibraryW(name);
  std::wstring dir = SystemDirectory();
  if (dir.empty()) return nullptr;
  std::wstring path = dir + name;
  // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own
  // dependencies resolve from the system directory too.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace ferncrest
