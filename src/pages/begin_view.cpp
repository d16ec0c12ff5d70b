#include "pages/begin_view.h"

#include <string>

#include "pages/install_flags.h"
#include "pages/page_messages.h"
#include "pages/page_styles.h"
#include "pages/warn_window.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "settings.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/layout_resource.h"
#include "ui/resource_mgr.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"
#include "util/core/utf8.h"

namespace ferncrest {

namespace {

constexpr int32_t kLayoutId = 9;
constexpr int32_t kSpacerId = 10;
constexpr int32_t kTextId = 8;


}  // namespace

CBeginView::CBeginView(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : IBaseView(mainWindow, skin), services_(services), confirmation_(kWelcomeConfirmClass, 1) {
  auto add = [this](auto* element) {
    AddElement(element);
    return element;
  };
  auto layout = [&](int orientation) { return add(new CLayoutResource(kLayoutId, orientation)); };
  auto spacer = [&]() { return add(new CSpacerResource(kSpacerId)); };

  CLayoutResource* root = layout(kLayoutVertical);
  root->marginLeft = root->marginRight = 20;
  root->marginTop = root->marginBottom = 24;
  root->background = add(NewPageBackground(skin));

  CLayoutResource* topBar = layout(kLayoutHorizontal);
  root->AddChild(topBar, 4);
  topBar->AddChild(spacer(), 27);
  close_ = add(NewCloseButton(2, skin));
  topBar->AddChild(close_, 1);
  root->AddChild(spacer(), 3);

  CLayoutResource* brand = layout(kLayoutVertical);
  root->AddChild(brand, 42);
  auto* logo = add(new CImageResource(1, nullptr, kElementHitImage));
  logo->SetImage(SkinPicture(skin, L"logo.png"));
  brand->AddChild(logo, 15);
  StyleSet nameStyle = TextStyles(0xFF1A1A1A, 24, kAlignCentre);
  brand->AddChild(add(new CTextResource(kTextId, &nameStyle, L"Ferncrest")), 4);
  StyleSet warningStyle = TextStyles(0xFFFF4D4F, 14, kAlignCentre);
  root->AddChild(add(new CTextResource(kTextId, &warningStyle, kInstallWarningText)), 6);

  CLayoutResource* installRow = layout(kLayoutHorizontal);
  root->AddChild(installRow, 16);
  installRow->AddChild(spacer(), 25);
  StyleSet blue = BigBlueButtonStyles();
  install_ = add(new CButtonResource(3, L"一键安装  马上恢复", &blue));
  install_->aspect = 3.5;
  installRow->AddChild(install_, 21);
  installRow->AddChild(spacer(), 25);
  root->AddChild(spacer(), 10);

  CLayoutResource* agreementRow = layout(kLayoutHorizontal);
  agreementRow->marginTop = 10;
  root->AddChild(agreementRow, 6);
  StyleSet boxStyles = CheckboxStyles();
  checkbox_ = add(new CCheckboxResource(6, &boxStyles, L"我已阅读并同意", SkinPicture(skin, L"main_checkbox_select.png"),
                                        SkinPicture(skin, L"main_checkbox_deselect.png")));
  agreementRow->AddChild(checkbox_, 12);
  StyleSet linkStyles = LinkStyles(14, true, kAlignNear);
  licence_ = add(new CButtonResource(5, L"用户使用协议", &linkStyles));
  agreementRow->AddChild(licence_, 10);
  StyleSet hintStyle = TextStyles(0xFFFF4D4F, 12);
  hint_ = add(new CTextResource(7, &hintStyle, L"（勾选已阅读用户协议后才能安装）"));
  hint_->visible = 0;
  agreementRow->AddChild(hint_, 20);
  StyleSet customStyles = LinkStyles(14, false, kAlignFar, kIconRight);
  custom_ = add(new CButtonResource(4, L"自定义安装", &customStyles));
  custom_->SetStateImage(kStateNormal, SkinPicture(skin, L"main_word_custom_normal.png"));
  custom_->SetStateImage(kStateHover, SkinPicture(skin, L"main_word_custom_hover.png"));
  custom_->SetStateImage(kStatePressed, SkinPicture(skin, L"main_word_custom_press.png"));
  custom_->SetStateImage(kStateDisabled, SkinPicture(skin, L"main_word_custom_normal.png"));
  agreementRow->AddChild(custom_, 10);

  RECT client = {0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  root->SetRect(client.left, client.top, client.right, client.bottom);

  if (ILoggerServer* logger = services_.logger) {
    logger->ClearProperties();
    logger->SetBoolProperty(events::prop::kIsReinstall, IsReinstall != 0);
    logger->SetStringProperty(events::prop::kWindowsName, events::value::kWelcomePage);
    logger->TrackEvent(events::kInstallPage);
  }
}

void CBeginView::SetEnoughSpace(bool enough) {
  if (enough == enoughSpace_) return;
  enoughSpace_ = enough;
  // Room alone does not enable it while the licence is not agreed.
  install_->state = enoughSpace_ && agreed_ ? kStateNormal : kStateDisabled;
  Invalidate();
}

bool CBeginView::IsViewButton(size_t index) const {
  const IBaseResource* element = elements[index];
  if (element == close_ || element == licence_) return true;
  if (element == install_) return agreed_ && enoughSpace_;
  if (element == custom_) return agreed_;
  return false;
}

bool CBeginView::IsHoverNeutral(int32_t type) const {
  return type == kElementCheckbox || IBaseView::IsHoverNeutral(type);
}

IBaseView::PressAction CBeginView::PressActionAt(int index, PressAction outside) const {
  if (TypeAt(index) == kElementCheckbox) return PressAction::kNothing;
  return IBaseView::PressActionAt(index, outside);
}

bool CBeginView::PostsClickAt(int index) const {
  const int32_t type = TypeAt(index);
  if (type == -1 || type == kElementHitImage) return false;
  return !(type == kElementButton && elements[index]->state == kStateDisabled);
}

LRESULT CBeginView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return Paint(message, wParam, lParam);
    case WM_CLOSE:
      CloseFlow();
      return 0;
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return OnPageButtonDown(message, wParam, lParam, true);
    case WM_LBUTTONUP:
      return OnButtonUp(message, wParam, lParam);
    case WM_ELEMENT_CLICK:
      OnClick(wParam);
      return 0;
    case WM_BRING_TO_FRONT:
      return OnBringToFront();
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void CBeginView::Report(const char* action) {
  if (services_.logger) services_.logger->ReportAction(events::action::kWelcomeWindow, action, "");
}

void CBeginView::OnClick(WPARAM index) {
  IBaseResource* element = ElementAt(index);
  // A disabled button does nothing, even when a click for it arrives.
  if (!element || (element->type == kElementButton && element->state == kStateDisabled)) return;
  namespace action = events::action;
  bool changed = false;
  if (element == close_) {
    Report(action::kWelcomeClose);
    CloseFlow();
  } else if (element == install_) {
    if (ILoggerServer* logger = services_.logger) {
      logger->ClearProperties();
      logger->SetStringProperty(events::prop::kConfirmEntrance, events::value::kWelcomePage);
      logger->TrackEvent(events::kConfirmInstall);
    }
    Report(action::kWelcomeInstall);
    PostMessageW(hwnd, WM_SHOW_PAGE, kProgressPage, 0);
  } else if (element == custom_) {
    Report(action::kWelcomeCustom);
    PostMessageW(hwnd, WM_SHOW_PAGE, kCustomPage, 0);
  } else if (element == licence_) {
    Report(action::kWelcomeLicence);
    const std::string mid = services_.logger ? services_.logger->GetMid() : std::string();
    if (services_.openAddress) {
      services_.openAddress(std::wstring(settings::kWebsiteUrlW) + L"/license-agreement?_mid=" + Utf8ToWide(mid));
    }
  } else if (element == checkbox_) {
    Report(action::kWelcomeCheckbox);
    SetAgreed(checkbox_->GetChecked() != 1);
    changed = true;
  }
  if (UpdateButtonStates(static_cast<int>(index), WM_ELEMENT_CLICK)) changed = true;
  if (changed) Invalidate();
}

void CBeginView::SetAgreed(bool agreed) {
  agreed_ = agreed;
  checkbox_->SetChecked(agreed ? 1 : 0);
  hint_->visible = agreed ? 0 : 1;
  if (enoughSpace_) install_->state = agreed ? kStateNormal : kStateDisabled;
  custom_->state = agreed ? kStateNormal : kStateDisabled;
}

void CBeginView::CloseFlow() {
  if (confirmation_.Ask(hwnd, resources, services_.logger) != CancelConfirmation::Answer::kConfirmed) return;
  if (ILoggerServer* logger = services_.logger) {
    logger->ClearProperties();
    logger->SetBoolProperty(events::prop::kIsReinstall, IsReinstall != 0);
    logger->SetStringProperty(events::prop::kWindowsName, events::value::kWelcomePage);
    logger->TrackEvent(events::kCancelInstall);
  }
  ShowWindow(hwnd, SW_HIDE);
  PostQuitMessage(0);
}

}  // namespace ferncrest
