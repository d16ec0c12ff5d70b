// The one nested loop every dialog host runs: the dialog is centred over its
// owner (kept inside the work area), shown, and the thread's messages are
// pumped until a WM_QUIT ends the loop.
#pragma once
#include <windows.h>

namespace ferncrest {

// Places and shows DIALOG over OWNER and runs the loop. Input meant for other
// windows (keys, mouse, element clicks) is dropped while it runs; everything
// else is dispatched, so the owner still paints and hears its other messages.
// The loop ends at WM_QUIT: the dialog's own (posted to it) or the thread's
// (PostQuitMessage), which is posted again so the outer loop ends too.
// Whether RESULT_MESSAGE was seen for the dialog.
bool RunModalDialog(HWND owner, HWND dialog, UINT resultMessage);

}  // namespace ferncrest
