#include "util/system_dll_loading.h"

#include <delayimp.h>

#include <string>
#include <vector>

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

// The full path of NAME in the side-by-side assembly that the process's
// activation context (the exe's manifest) redirects it to, or empty when it
// is not redirected. Loading it by this path keeps the program's own folder
// out of the search even where a loader would look there first.
std::wstring SideBySidePath(const wchar_t* name) {
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof(data);
  if (!::FindActCtxSectionStringW(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                                  ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name, &data))
    return std::wstring();
  std::wstring path;
  SIZE_T needed = 0;
  ::QueryActCtxW(0, data.hActCtx, &data.ulAssemblyRosterIndex, AssemblyDetailedInformationInActivationContext,
                 nullptr, 0, &needed);
  if (needed >= sizeof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION) && needed < 65536) {
    std::vector<unsigned char> buffer(needed);
    const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
    if (::QueryActCtxW(0, data.hActCtx, &data.ulAssemblyRosterIndex, AssemblyDetailedInformationInActivationContext,
                       buffer.data(), buffer.size(), &needed) &&
        info->lpAssemblyDirectoryName && info->ulAssemblyDirectoryNameLength > 0) {
      const std::wstring folder(info->lpAssemblyDirectoryName, info->ulAssemblyDirectoryNameLength / sizeof(wchar_t));
      // The assembly's folder is named relative to the system's store.
      wchar_t windows[MAX_PATH + 1] = {};
      const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
      if (length > 0 && length < MAX_PATH && folder.find_first_of(L"\\/:") == std::wstring::npos) {
        std::wstring root(windows, length);
        if (root.back() != L'\\') root += L'\\';
        path = root + L"WinSxS\\" + folder + L"\\" + name;
      }
    }
  }
  ::ReleaseActCtx(data.hActCtx);
  return path;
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
  // System DLLs load others by bare name (shell32 shlwapi, winhttp crypt32,
  // user32 uxtheme, shell32 gdiplus), and before Windows 8 that search starts in the program's
  // own folder whatever this process asked for. A module already loaded is
  // found by its name first, so these come from the system directory now.
  for (const wchar_t* name : {L"version.dll", L"shlwapi.dll", L"crypt32.dll", L"gdiplus.dll", L"uxtheme.dll", L"dwmapi.dll",
                              L"setupapi.dll", L"userenv.dll", L"cryptbase.dll", L"propsys.dll", L"msimg32.dll"})
    LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (name == nullptr || *name == 0) return nullptr;
  for (const wchar_t* c = name; *c; ++c)
    if (*c == L'\\' || *c == L'/' || *c == L':') return nullptr;
  std::wstring path = SideBySidePath(name);
  if (path.empty()) {
    const std::wstring dir = SystemDirectory();
    if (dir.empty()) return nullptr;
    path = dir + name;
  }
  // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own
  // dependencies resolve from the system directory too.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace ferncrest
