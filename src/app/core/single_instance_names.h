// The names by which instances of the installer find each other within one
// logon. Portable: no Win32.
#pragma once

namespace ferncrest {

// A mutex (despite its name), owned by the first instance for its whole run.
inline constexpr wchar_t kSingleInstanceMutexName[] = L"VelmorPkg-Event-3F7B9E21-6D4C-4A8B-B05E-92C7D14E6A3F";
// The main window's class, which a later instance looks for.
inline constexpr wchar_t kMainWindowClass[] = L"VelmorPkg-Window-3F7B9E21-6D4C-4A8B-B05E-92C7D14E6A3F";

// Whether CLASS_NAME is the main window's class: compared in full and with
// case, so a window whose class only begins like it is not taken.
bool IsMainWindowClass(const wchar_t* className);

}  // namespace ferncrest
