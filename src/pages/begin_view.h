// CBeginView: the welcome page. The big install button, the licence checkbox
// and link, the way to the custom-install page, and the close flow with its
// confirmation. It decides nothing about the installation: it asks the main
// window for the next page.
#pragma once
#include <windows.h>

#include "pages/cancel_confirmation.h"
#include "pages/page_services.h"
#include "ui/base_view.h"

namespace ferncrest {

class CButtonResource;
class CCheckboxResource;
class CTextResource;

class CBeginView : public IBaseView {
 public:
  // Builds and lays out the page for MAIN_WINDOW's client size and reports
  // its display.
  CBeginView(HWND mainWindow, IResourceMgr* skin, const PageServices& services);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Whether the install path's volume has room; the install button is usable
  // only with room and the licence agreed.
  void SetEnoughSpace(bool enough);
  bool agreed() const { return agreed_; }

  // The elements the page changes.
  CButtonResource* closeButton() const { return close_; }
  CButtonResource* installButton() const { return install_; }
  CButtonResource* customButton() const { return custom_; }
  CButtonResource* licenceButton() const { return licence_; }
  CCheckboxResource* checkbox() const { return checkbox_; }
  CTextResource* agreementHint() const { return hint_; }

 protected:
  bool IsViewButton(size_t index) const override;
  bool IsHoverNeutral(int32_t type) const override;
  PressAction PressActionAt(int index, PressAction outside) const override;
  bool PostsClickAt(int index) const override;

 private:
  void OnClick(WPARAM index);
  void SetAgreed(bool agreed);
  void CloseFlow();
  void Report(const char* action);

  PageServices services_;
  CancelConfirmation confirmation_;
  bool agreed_ = true;
  bool enoughSpace_ = true;
  CButtonResource* close_ = nullptr;
  CButtonResource* install_ = nullptr;
  CButtonResource* custom_ = nullptr;
  CButtonResource* licence_ = nullptr;
  CCheckboxResource* checkbox_ = nullptr;
  CTextResource* hint_ = nullptr;
};

}  // namespace ferncrest
