#include "pages/modal_dialog.h"

#include "pages/core/dialog_placement.h"
#include "ui/ui_messages.h"

namespace ferncrest {

namespace {

UiRect ToUiRect(const RECT& r) { return UiRect{r.left, r.top, r.right, r.bottom}; }

UiRect WorkAreaOf(const RECT& place) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(MonitorFromRect(&place, MONITOR_DEFAULTTONEAREST), &info)) return ToUiRect(info.rcWork);
  RECT area;
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return ToUiRect(area);
  return ToUiRect(place);
}

void PlaceOver(HWND owner, HWND dialog) {
  RECT ownerRect, dialogRect;
  if (!GetWindowRect(owner, &ownerRect) || !GetWindowRect(dialog, &dialogRect)) return;
  const int w = dialogRect.right - dialogRect.left, h = dialogRect.bottom - dialogRect.top;
  int x = 0, y = 0;
  DialogOrigin(ToUiRect(ownerRect), w, h, WorkAreaOf(ownerRect), x, y);
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) || message == WM_ELEMENT_CLICK;
}

}  // namespace

bool RunModalDialog(HWND owner, HWND dialog, UINT resultMessage) {
  PlaceOver(owner, dialog);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  bool seen = false;
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // Not the dialog's own end: the program is quitting, and its main loop
      // must still see that.
      if (msg.hwnd != dialog) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.hwnd == dialog) {
      if (msg.message == resultMessage) seen = true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else if (!IsInput(msg.message)) {
      // Left undispatched, the owner's WM_PAINT would come back at once, for
      // ever.
      DispatchMessageW(&msg);
    }
  }
  return seen;
}

}  // namespace ferncrest
