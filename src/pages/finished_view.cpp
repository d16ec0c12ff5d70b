/*
 * Shows the last page of the installation, with a logo, two lines of text, a close button and a
 * start button. The constructor builds the layout tree and keeps pointers to the two buttons,
 * which OnClick compares with the clicked element. Either button reports its use, the start button
 * also launches the product, and both then hide the window and quit the message loop. A WM_CLOSE
 * from outside ends the run in the same way, without a report or a launch.
 */
#include "pages/finished_view.h"

#include "pages/page_styles.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/resource_mgr.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"

namespace ferncrest {

namespace {

constexpr int32_t kLayoutId = 5;
constexpr int32_t kSpacerId = 10;
constexpr int32_t kTextId = 4;


}  // namespace

CFinishedView::CFinishedView(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : IFinishedPage(mainWindow, skin), services_(services) {
  // Hands the new element to the view and returns it with its own type, ready to be nested in a
  // layout.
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

  CLayoutResource* titleBar = layout(kLayoutHorizontal);
  root->AddChild(titleBar, 4);
  titleBar->AddChild(spacer(), 27);
  close_ = add(NewCloseButton(1, skin));
  titleBar->AddChild(close_, 1);
  root->AddChild(spacer(), 3);

  CLayoutResource* centre = layout(kLayoutVertical);
  root->AddChild(centre, 42);
  auto* logo = add(new CImageResource(3, nullptr, kElementHitImage));
  logo->SetImage(SkinPicture(skin, L"logo.png"));
  centre->AddChild(logo, 15);
  StyleSet titleStyle = TextStyles(0xFF1A1A1A, 24, kAlignCentre);
  centre->AddChild(add(new CTextResource(kTextId, &titleStyle, L"欢迎使用Ferncrest")), 4);
  root->AddChild(spacer(), 2);
  StyleSet subtitleStyle = TextStyles(0xFF666666, 16, kAlignCentre);
  centre->AddChild(add(new CTextResource(kTextId, &subtitleStyle, L"数据恢复，越早越好")), 4);
  root->AddChild(spacer(), 6);

  CLayoutResource* buttonRow = layout(kLayoutHorizontal);
  root->AddChild(buttonRow, 24);
  buttonRow->AddChild(spacer(), 25);
  StyleSet blue = BigBlueButtonStyles();
  start_ = add(new CButtonResource(2, L"马上恢复", &blue));
  start_->aspect = 3.5;
  buttonRow->AddChild(start_, 21);
  buttonRow->AddChild(spacer(), 25);

  RECT client = {0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  // Placed last because the root's rectangle is divided among children that must already be in the
  // tree.
  root->SetRect(client.left, client.top, client.right, client.bottom);
}

bool CFinishedView::IsViewButton(size_t index) const {
  // The logo and the texts are not view buttons; the comparison is by pointer, so it does not
  // depend on element ids.
  return elements[index] == close_ || elements[index] == start_;
}

void CFinishedView::OnClick(WPARAM index) {
  IBaseResource* element = ElementAt(index);
  // An index without an element leaves the page open. Past this point the run ends, whichever
  // element was clicked.
  if (!element) return;
  ILoggerServer* logger = services_.logger;
  namespace action = events::action;
  if (element == close_) {
    if (logger) {
      logger->ClearProperties();
      logger->TrackEvent(events::kCloseStartPage);
      logger->ReportAction(action::kFinishedWindow, action::kFinishedClose, "");
    }
  } else if (element == start_) {
    if (logger) {
      logger->ClearProperties();
      logger->TrackEvent(events::kImmediateUse);
      logger->ReportAction(action::kFinishedWindow, action::kFinishedStart, "");
    }
    // The launch stands outside the logger test, so the program starts even when nothing can be
    // reported. With an empty path or no start service the launch is skipped, and the page still
    // closes.
    if (!productPath_.empty() && services_.startProgram) services_.startProgram(productPath_);
  }
  // The window disappears at once, while the message loop ends later, when it takes WM_QUIT from
  // the queue.
  ShowWindow(hwnd, SW_HIDE);
  PostQuitMessage(0);
}

LRESULT CFinishedView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return Paint(message, wParam, lParam);
    case WM_CLOSE:
      // The run ends with the page; nothing is reported for a close from outside.
      ShowWindow(hwnd, SW_HIDE);
      PostQuitMessage(0);
      // DefWindowProcW is left out on purpose of the flow: its handling of WM_CLOSE would destroy
      // the window, which is merely hidden here.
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

}  // namespace ferncrest
