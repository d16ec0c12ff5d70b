/*
 * Shows the page for a product that is already up to date and turns a click into one of three
 * outcomes. HandleMessage passes painting and mouse input to the base view; WM_ELEMENT_CLICK
 * brings an element index, which OnClick compares with the parts the dialog template returned.
 * Each button's choice is reported before it is carried out, and two of the three finish in
 * EndInstaller. The product path starts empty, so SetProductPath has to run before the open button
 * is used.
 */
#include "pages/reminder_view.h"

#include "pages/install_flags.h"
#include "pages/page_messages.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "ui/button_resource.h"
#include "ui/ui_messages.h"

namespace ferncrest {

namespace {

DialogLook ReminderLook() {
  DialogLook look;
  look.layoutId = 6;
  look.textId = 5;
  look.iconId = 4;
  look.frameRadius = 0;  // a page, not a layered dialog: square corners
  look.titleBorderColor = 0x00FFFFFF;
  look.closeButton = true;
  look.iconPicture = L"inquire_icon.png";
  look.heading = L"您已安装最新版本";
  look.hint = L"点击“打开”运行软件，或点击“安装”重新安装软件。";
  look.firstLabel = L"打开";
  look.firstStyle = DialogButtonStyle::kBorderedGrey;
  look.secondLabel = L"安装";
  look.secondStyle = DialogButtonStyle::kDarkHoverBlue;
  return look;
}

}  // namespace

CReminderView::CReminderView(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : IBaseView(mainWindow, skin), services_(services) {
  parts_ = BuildDialogTemplate(*this, skin, ReminderLook());
  if (ILoggerServer* logger = services_.logger) {
    // Properties gather on the shared logger until an event is tracked, so leftovers of an earlier
    // event are cleared first.
    logger->ClearProperties();
    logger->SetBoolProperty(events::prop::kIsReinstall, IsReinstall != 0);
    logger->SetStringProperty(events::prop::kWindowsName, events::value::kReminderPage);
    logger->TrackEvent(events::kInstallPage);
  }
}

// Adds checkboxes to the types the base view already treats as neutral.
bool CReminderView::IsHoverNeutral(int32_t type) const {
  return type == kElementCheckbox || IBaseView::IsHoverNeutral(type);
}

IBaseView::PressAction CReminderView::PressActionAt(int index, PressAction outside) const {
  // Every button takes the press here, a disabled one too.
  return TypeAt(index) == kElementButton ? PressAction::kUpdateStates : outside;
}

LRESULT CReminderView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return Paint(message, wParam, lParam);
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return OnPageButtonDown(message, wParam, lParam, false);
    case WM_LBUTTONUP:
      return OnButtonUp(message, wParam, lParam);
    case WM_ELEMENT_CLICK:
      OnClick(wParam);
      return 0;
    case WM_BRING_TO_FRONT:
      return OnBringToFront();
    case WM_CLOSE:
      // Closed from outside (Alt+F4, the task bar): the installer ends as by
      // the close button, rather than leaving a process without a window.
      EndInstaller();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void CReminderView::Report(const char* choice) {
  if (ILoggerServer* logger = services_.logger) {
    logger->ClearProperties();
    logger->SetStringProperty(events::prop::kEventName, choice);
    logger->TrackEvent(events::kReInstallOpera);
  }
}

// Only hides the window and posts WM_QUIT: the caller's remaining code still runs, and the message
// loop ends once it retrieves that message.
void CReminderView::EndInstaller() {
  ShowWindow(hwnd, SW_HIDE);
  PostQuitMessage(0);
}

void CReminderView::OnClick(WPARAM index) {
  IBaseResource* element = ElementAt(index);
  if (!element) return;
  if (element == parts_.first) {
    Report(events::value::kOpenSoftware);
    // The callback may be unset; the installer ends either way.
    if (services_.startProgram) services_.startProgram(productPath_);
    EndInstaller();
  } else if (element == parts_.second) {
    Report(events::value::kInstallDirectly);
    // Posted rather than sent, so the page change is handled after this click handler has
    // returned.
    PostMessageW(hwnd, WM_SHOW_PAGE, kWelcomePage, 0);
    Invalidate();
  } else if (element == parts_.close) {
    Report(events::value::kClose);
    EndInstaller();
  }
}

}  // namespace ferncrest
