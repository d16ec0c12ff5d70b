// CDialogView: the body of a dialog. Painted with per-pixel alpha, the common
// dialog mouse rules, and one way to end: after a click the view hides its
// window and posts WM_CLOSE and then WM_QUIT to it, which ends the host's
// nested loop. A close that does not come from the view's own buttons (Alt+F4,
// another process) is the declining choice: the loop ends the same way, with
// no result and no report.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/base_view.h"

namespace ferncrest {

class CDialogView : public IBaseView {
 public:
  CDialogView(HWND host, IResourceMgr* skin);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Whether the view has ended (its loop's WM_QUIT is posted).
  bool finished() const { return finished_; }

 protected:
  // The action of the element ELEMENT (never null); the view ends afterwards.
  virtual void OnClick(IBaseResource& element) = 0;
  // Ends the host's loop: hides the window when HIDE, posts WM_CLOSE and
  // WM_QUIT to it. Only the first call counts.
  void Finish(bool hide = true);

 private:
  bool finished_ = false;
};

}  // namespace ferncrest
