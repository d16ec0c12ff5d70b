#include "pages/cancel_confirmation.h"

#include <memory>

#include "pages/modal_dialog.h"
#include "pages/page_messages.h"
#include "pages/warn_window.h"

namespace ferncrest {

CancelConfirmation::CancelConfirmation(const wchar_t* className, int32_t mode) : className_(className), mode_(mode) {}

HWND CancelConfirmation::window() const { return open_ ? open_->hwnd : nullptr; }

CancelConfirmation::Answer CancelConfirmation::Ask(HWND mainWindow, IResourceMgr* skin, ILoggerServer* logger) {
  if (open_) {
    // Topmost for a moment puts it in front of everything, then it goes back
    // to the ordinary band. One that has just ended stays hidden.
    if (!open_->warnView()->finished()) {
      open_->view->ShowOnTop(open_->hwnd, TRUE);
      SetWindowPos(open_->hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    return Answer::kAlreadyOpen;
  }
  std::unique_ptr<WarnWindow> dialog;
  try {
    dialog = std::make_unique<WarnWindow>(mainWindow, className_, skin, logger);
  } catch (...) {
    // Without its dialog the question cannot be asked: the page stays.
    return Answer::kDeclined;
  }
  dialog->warnView()->mode = mode_;
  open_ = dialog.get();
  const bool confirmed = RunModalDialog(mainWindow, dialog->hwnd, WM_CANCEL_CONFIRMED);
  open_ = nullptr;
  return confirmed ? Answer::kConfirmed : Answer::kDeclined;
}

}  // namespace ferncrest
