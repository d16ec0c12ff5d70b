// CCustomeView: the custom-install page. The installation folder (typed into
// a real edit control or picked with the shell's folder browser), the space
// it needs and the space there is, the user-experience programme checkbox and
// the install button, which is usable only while the folder's volume has room.
#pragma once
#include <windows.h>

#include <string>

#include "pages/cancel_confirmation.h"
#include "pages/page_services.h"
#include "ui/base_view.h"

namespace ferncrest {

class CButtonResource;
class CCheckboxResource;
class CEditResource;
class CTextResource;

class CCustomeView : public IBaseView {
 public:
  // Builds and lays out the page for MAIN_WINDOW's client size (the edit
  // control is a child of MAIN_WINDOW) and reports its display. Throws
  // "create widget error" when the edit control cannot be made.
  CCustomeView(HWND mainWindow, IResourceMgr* skin, const PageServices& services);
  // Removes the brush it gave the edit control.
  ~CCustomeView() override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Takes NEW_PATH as the installation folder when it is a valid install
  // path (otherwise the edit box shows the current folder again): the product
  // folder is appended unless the path holds it already or KEEP_AS_IS is set
  // (for this one call only), the sizes and the space test are brought up to
  // date, and the install button and warning follow at once. Nothing happens
  // when NEW_PATH is the current folder.
  void SetPath(const std::wstring& newPath, bool keepAsIs = false);
  const std::wstring& path() const { return path_; }
  bool enoughSpace() const { return enoughSpace_; }
  // The user-experience programme checkbox.
  bool joinPlan() const { return joinPlan_; }

  // The elements the page changes.
  CButtonResource* backButton() const { return back_; }
  CButtonResource* browseButton() const { return browse_; }
  CButtonResource* installButton() const { return install_; }
  CCheckboxResource* checkbox() const { return checkbox_; }
  CEditResource* edit() const { return edit_; }
  CTextResource* requiredText() const { return required_; }
  CTextResource* availableText() const { return available_; }
  CTextResource* spaceWarning() const { return warning_; }

 protected:
  bool IsViewButton(size_t index) const override;
  bool IsHoverNeutral(int32_t type) const override;
  PressAction PressActionAt(int index, PressAction outside) const override;
  bool PostsClickAt(int index) const override;

 private:
  void OnClick(WPARAM index);
  void Browse();
  // The install button and the warning as the space test says; whether
  // anything changed.
  bool ApplyEnoughSpace();
  void CloseFlow();

  PageServices services_;
  CancelConfirmation confirmation_;
  std::wstring path_;
  bool enoughSpace_ = false;
  bool joinPlan_ = true;
  HBRUSH editBrush_ = nullptr;
  CButtonResource* back_ = nullptr;
  CButtonResource* browse_ = nullptr;
  CButtonResource* install_ = nullptr;
  CCheckboxResource* checkbox_ = nullptr;
  CEditResource* edit_ = nullptr;
  CTextResource* required_ = nullptr;
  CTextResource* available_ = nullptr;
  CTextResource* warning_ = nullptr;
};

}  // namespace ferncrest
