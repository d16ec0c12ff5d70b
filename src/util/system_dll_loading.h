#pragma once
// System DLLs are loaded from the system directory only. An installer runs from
// the Downloads folder, where anyone can drop a DLL named like a system one, and
// Windows before 8 (and mingw's delay-load helper) look in the exe's folder first.

#include <windows.h>

namespace ferncrest {

// First act of every program: where kernel32 has SetDefaultDllDirectories
// (Windows 8, or 7 and Vista with KB2533623), restrict the DLL search to the
// system directory; take the current directory out of the search path; and
// load from the system directory the DLLs that system DLLs load by bare name,
// so that no later load by name can find one beside the program.
void RestrictDllSearchToSystem();

// Loads NAME (for example L"version.dll") from the system directory by full
// path; NAME must be a bare file name. A DLL that the side-by-side activation
// context redirects (GDI+, named by the manifest) is loaded by the full path of
// its assembly's folder instead. Null on failure.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace ferncrest
