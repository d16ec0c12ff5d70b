/*
 * Supplies the cancel question: its texts and button styles, its answer to clicks and the window
 * that hosts it. WarnWindow lets its base create the window, then puts a WarnView on that handle.
 * Confirming merely posts WM_CANCEL_CONFIRMED to the dialog's own window, and whoever handles that
 * message does the cancelling.
 */
#include "pages/warn_window.h"

#include "pages/page_messages.h"
#include "ui/button_resource.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"

namespace ferncrest {

// Namespace-scope constants are internal by default; the extern declarations in the included
// header make these two visible to other sources.
const wchar_t kWelcomeConfirmClass[] = L"BeginChildCloseWnd";
const wchar_t kCustomConfirmClass[] = L"CustomeChildCloseWnd";

namespace {

DialogLook WarnLook() {
  DialogLook look;
  look.layoutId = 6;
  look.iconId = 5;
  look.titleBorderColor = 0x00FFFFFF;
  look.closeButton = true;
  look.iconPicture = L"inquire_icon.png";
  look.heading = L"确定要取消安装吗？";
  look.hint = L"安装尚未开始，关闭窗口会取消安装，点击“取消”后继续安装。";
  look.firstLabel = L"确认";
  look.firstStyle = DialogButtonStyle::kBorderedGrey;
  look.secondLabel = L"取消";
  look.secondStyle = DialogButtonStyle::kBlue;
  return look;
}

}  // namespace

WarnView::WarnView(HWND host, IResourceMgr* skin, ILoggerServer* logger)
    : CDialogView(host, skin), logger_(logger) {
  parts = BuildDialogTemplate(*this, skin, WarnLook());
}

void WarnView::OnClick(IBaseResource& element) {
  namespace action = events::action;
  // Mode 1 gives window code "0005", any other value "0006", so the opener sets mode before a
  // click can arrive.
  const char* window = mode == 1 ? action::kCancelFromWelcomeWindow : action::kCancelFromCustomWindow;
  if (&element == parts.first) {
    if (logger_) logger_->ReportAction(window, action::kDialogFirst, "");
    PostMessageW(hwnd, WM_CANCEL_CONFIRMED, 0, 0);
  } else if (&element == parts.second || &element == parts.close) {
    if (logger_) logger_->ReportAction(window, action::kDialogSecond, "");
  }
}

WarnWindow::WarnWindow(HWND mainWindow, const std::wstring& className, IResourceMgr* skin, ILoggerServer* logger)
    : CDialogWindow(mainWindow, className) {
  // The base constructor has set hwnd by now. warnView() casts this pointer back unchecked, so it
  // must remain a WarnView.
  view = new WarnView(hwnd, skin, logger);
}

}  // namespace ferncrest
