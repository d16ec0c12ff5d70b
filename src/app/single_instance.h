// One installer per logon: the first instance owns a named mutex for its
// whole run; a later one asks the first one's window to come to the front and
// ends before it has made, reported or shown anything.
#pragma once
#include <windows.h>

namespace ferncrest {

// Claims the mutex. IS_FIRST is false when another instance holds it; that
// instance's main window (when it has one yet) was then asked to come to the
// front, and the handle returned is null. Any other failure to make the mutex
// also counts as the first instance. The caller keeps the handle until the
// very end of its run.
HANDLE ClaimSingleInstance(bool& isFirst);

// The first top-level window of the main window's class, or null.
HWND FindMainWindow();

}  // namespace ferncrest
