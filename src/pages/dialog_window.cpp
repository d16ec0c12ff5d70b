#include "pages/dialog_window.h"

#include "ui/base_view.h"

namespace ferncrest {

CDialogWindow::CDialogWindow(HWND owner, const std::wstring& className)
    : IBaseWindow(kWidth, kHeight, owner, className) {}

CDialogWindow::~CDialogWindow() {
  delete view;
  view = nullptr;
  // The view's own end hides the window and leaves it standing (its loop's
  // WM_QUIT is still queued for it); it goes here, with its host's object.
  if (hwnd && IsWindow(hwnd)) {
    RemovePropW(hwnd, kWindowObjectProperty);
    DestroyWindow(hwnd);
  }
}

LRESULT CDialogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The view paints every pixel itself (per-pixel alpha).
  if (message == WM_ERASEBKGND) return 0;
  if (view) return view->HandleMessage(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace ferncrest
