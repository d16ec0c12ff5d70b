// CReminderView: the page shown first when the latest version is installed
// already. "打开" starts the installed product and ends the installer, "安装"
// goes on to the welcome page, the close button (or any close of the window)
// ends the installer. Laid out in the dialog template at the window's size.
#pragma once
#include <windows.h>

#include <string>

#include "pages/dialog_template.h"
#include "pages/page_services.h"
#include "ui/base_view.h"

namespace ferncrest {

class CReminderView : public IBaseView {
 public:
  // Builds and lays out the page for MAIN_WINDOW's client size (the main
  // window has its dialog size by then) and reports its display.
  CReminderView(HWND mainWindow, IResourceMgr* skin, const PageServices& services);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The installed product's program, which "打开" starts.
  void SetProductPath(const std::wstring& path) { productPath_ = path; }
  const std::wstring& productPath() const { return productPath_; }

  // The elements: first = "打开", second = "安装", close.
  const DialogElements& parts() const { return parts_; }

 protected:
  bool IsHoverNeutral(int32_t type) const override;
  PressAction PressActionAt(int index, PressAction outside) const override;

 private:
  void OnClick(WPARAM index);
  void Report(const char* choice);
  void EndInstaller();

  PageServices services_;
  std::wstring productPath_;
  DialogElements parts_;
};

}  // namespace ferncrest
