// The messages between the pages, their dialogs and the main window (all
// posted). The toolkit's own (WM_ELEMENT_CLICK, WM_MOVIE_FRAME,
// WM_BRING_TO_FRONT) are in ui/ui_messages.h.
#pragma once
#include <windows.h>

#include "ui/ui_messages.h"

namespace ferncrest {

// A page asks the main window for another page. wParam: page 0..4; lParam 0.
constexpr UINT WM_SHOW_PAGE = WM_APP + 106;
// The tray icon was clicked. wParam: icon id 0; lParam: the mouse message.
constexpr UINT WM_TRAY_NOTIFY = WM_APP + 110;
// The cancel confirmation dialog's "确认", posted to the dialog itself.
constexpr UINT WM_CANCEL_CONFIRMED = WM_APP + 114;
// The network error dialog's "立即重试", posted to the dialog itself.
constexpr UINT WM_RETRY_CHOSEN = WM_APP + 115;
// The progress timer to the main window: the download failed.
constexpr UINT WM_DOWNLOAD_FAILED = WM_APP + 118;
// The progress timer to the main window: the setup program failed.
constexpr UINT WM_INSTALL_FAILED = WM_APP + 119;
// The progress timer to the main window: update the percentage or complete.
constexpr UINT WM_PROGRESS_TICK = WM_APP + 123;
// The main window to itself once the finished page is current: open the
// welcome address.
constexpr UINT WM_OPEN_WELCOME = WM_APP + 125;

// Page indices of the main window.
enum PageIndex : int {
  kReminderPage = 0,
  kWelcomePage = 1,
  kCustomPage = 2,
  kProgressPage = 3,
  kFinishedPage = 4,
  kPageCount = 5,
};

}  // namespace ferncrest
