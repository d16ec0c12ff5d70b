// CDialogWindow: a 400 x 200 dialog over the main window that owns one view
// and gives it every message but the background erase. The window lives
// exactly as long as the object, so no dialog outlasts its host's loop.
#pragma once
#include <windows.h>

#include <string>

#include "ui/base_window.h"

namespace ferncrest {

class IBaseView;

class CDialogWindow : public IBaseWindow {
 public:
  static constexpr uint32_t kWidth = 400;
  static constexpr uint32_t kHeight = 200;

  // Throws "create window error" when the window cannot be made.
  CDialogWindow(HWND owner, const std::wstring& className);
  // Deletes the view, then destroys the window if it still exists.
  ~CDialogWindow() override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  IBaseView* view = nullptr;  // owned; set by the derived window
};

}  // namespace ferncrest
