/*
 * Gives UI tests a real window and a bounded message pump to drive it. TestWindow passes messages
 * to its view, which counts paints, stores element clicks and sends input to the page or dialog
 * handlers. Pumping must happen on the thread that made the window.
 */
#include "test_window.h"

#include "ui/ui_messages.h"

namespace ferncrest::testing {

LRESULT TestView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      ++paints;
      return dialog_ ? PaintLayered() : Paint(message, wParam, lParam);
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return dialog_ ? OnDialogButtonDown(message, wParam, lParam) : OnPageButtonDown(message, wParam, lParam, true);
    case WM_LBUTTONUP:
      return OnButtonUp(message, wParam, lParam);
    case WM_ELEMENT_CLICK:
      clicks.emplace_back(wParam, lParam);
      return 0;
    case WM_BRING_TO_FRONT:
      return OnBringToFront();
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

TestWindow::TestWindow(uint32_t width, uint32_t height, HWND parent, const std::wstring& className)
    : IBaseWindow(width, height, parent, className) {}

TestWindow::~TestWindow() {
  // Destroyed before the view, because DestroyWindow still sends messages that HandleMessage
  // forwards to it.
  DestroyWindow(hwnd);
  delete view;
}

LRESULT TestWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 0;
  if (view) return view->HandleMessage(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void PumpPending() {
  MSG msg;
  // The cap ends the loop even if handlers keep posting or a paint is never validated.
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    PumpPending();
    if (done()) return true;
    // Unsigned subtraction stays right when the tick count wraps.
    if (GetTickCount() - start >= ms) return false;
    // Waits at most 10 ms, so a condition that changes without a message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace ferncrest::testing
