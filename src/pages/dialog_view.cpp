#include "pages/dialog_view.h"

#include "ui/ui_messages.h"

namespace ferncrest {

CDialogView::CDialogView(HWND host, IResourceMgr* skin) : IBaseView(host, skin) {}

void CDialogView::Finish(bool hide) {
  if (finished_) return;
  finished_ = true;
  if (hide) ShowWindow(hwnd, SW_HIDE);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  PostMessageW(hwnd, WM_QUIT, 0, 0);
}

LRESULT CDialogView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return PaintLayered();
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return OnDialogButtonDown(message, wParam, lParam);
    case WM_LBUTTONUP:
      return OnButtonUp(message, wParam, lParam);
    case WM_ELEMENT_CLICK:
      // One click per dialog: a second one already queued changes nothing.
      if (IBaseResource* element = ElementAt(wParam)) {
        if (!finished_) {
          OnClick(*element);
          Finish();
        }
      }
      return 0;
    case WM_CLOSE:
      // The window stays until its host deletes the dialog, so the WM_QUIT
      // that ends the loop always finds it.
      Finish();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace ferncrest
