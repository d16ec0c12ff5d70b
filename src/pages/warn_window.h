// The cancel confirmation over the welcome and custom-install pages: "确认"
// cancels the installation (WM_CANCEL_CONFIRMED to the dialog), "取消" and
// the close button go back to the page.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "pages/dialog_template.h"
#include "pages/dialog_view.h"
#include "pages/dialog_window.h"

namespace ferncrest {

class ILoggerServer;

// The window classes of the two pages' confirmations.
extern const wchar_t kWelcomeConfirmClass[];  // "BeginChildCloseWnd"
extern const wchar_t kCustomConfirmClass[];   // "CustomeChildCloseWnd"

class WarnView : public CDialogView {
 public:
  WarnView(HWND host, IResourceMgr* skin, ILoggerServer* logger);

  // 1: opened from the welcome page; anything else: from the custom page.
  int32_t mode = 1;
  DialogElements parts;

 protected:
  void OnClick(IBaseResource& element) override;

 private:
  ILoggerServer* logger_;
};

class WarnWindow : public CDialogWindow {
 public:
  // Throws "create window error" when the window cannot be made.
  WarnWindow(HWND mainWindow, const std::wstring& className, IResourceMgr* skin, ILoggerServer* logger);

  WarnView* warnView() const { return static_cast<WarnView*>(view); }
};

}  // namespace ferncrest
