#include "app/single_instance.h"

#include "app/core/single_instance_names.h"
#include "ui/ui_messages.h"

namespace ferncrest {

namespace {

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM result) {
  wchar_t name[260] = {};
  if (GetClassNameW(window, name, 260) > 0 && IsMainWindowClass(name)) {
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindMainWindow() {
  HWND found = nullptr;
  EnumWindows(MatchMainWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

HANDLE ClaimSingleInstance(bool& isFirst) {
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
  isFirst = GetLastError() != ERROR_ALREADY_EXISTS;
  if (isFirst) return mutex;
  if (mutex && mutex != INVALID_HANDLE_VALUE) CloseHandle(mutex);
  if (HWND first = FindMainWindow()) {
    // This process had the user's last input, so it may hand the foreground
    // on; without that the first window would only flash in the task bar.
    DWORD owner = 0;
    GetWindowThreadProcessId(first, &owner);
    if (owner) AllowSetForegroundWindow(owner);
    PostMessageW(first, WM_BRING_TO_FRONT, 0, 0);
  }
  return nullptr;
}

}  // namespace ferncrest
