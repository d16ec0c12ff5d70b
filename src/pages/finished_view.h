// CFinishedView: the last page. "马上恢复" starts the installed product and
// ends the installer; the close button only ends it.
#pragma once
#include <windows.h>

#include <string>

#include "pages/install_page_interfaces.h"
#include "pages/page_services.h"

namespace ferncrest {

class CButtonResource;

class CFinishedView : public IFinishedPage {
 public:
  CFinishedView(HWND mainWindow, IResourceMgr* skin, const PageServices& services);

  void SetProductPath(const std::wstring& productPath) override { productPath_ = productPath; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  const std::wstring& productPath() const { return productPath_; }
  CButtonResource* closeButton() const { return close_; }
  CButtonResource* startButton() const { return start_; }

 protected:
  bool IsViewButton(size_t index) const override;

 private:
  void OnClick(WPARAM index);

  PageServices services_;
  std::wstring productPath_;
  CButtonResource* close_ = nullptr;
  CButtonResource* start_ = nullptr;
};

}  // namespace ferncrest
