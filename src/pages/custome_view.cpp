/*
 * Builds the custom-install page as a tree of layouts and turns mouse, edit and close messages
 * into page actions. A folder arrives from the edit box when it loses the focus, or from the
 * folder browser, and both go through SetPath, which checks it, measures the space and stores the
 * result in path_ and enoughSpace_. ApplyEnoughSpace then carries enoughSpace_ over to the install
 * button and the warning, and runs again after a click has changed button states. Leaving the page
 * is done by posting WM_SHOW_PAGE, or by quitting the message loop once the close question is
 * confirmed.
 */
#include "pages/custome_view.h"

#include "pages/core/install_path.h"
#include "pages/install_flags.h"
#include "pages/page_messages.h"
#include "pages/page_styles.h"
#include "pages/warn_window.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/edit_resource.h"
#include "ui/layout_resource.h"
#include "ui/resource_mgr.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"
#include "util/core/path_syntax.h"
#include "util/core/size_text.h"

namespace ferncrest {

namespace {

constexpr int32_t kLayoutId = 11;
constexpr int32_t kSpacerId = 12;
constexpr int32_t kLabelId = 10;
constexpr int kEditTextLimit = 260;  // 259 characters and the terminator


}  // namespace

CCustomeView::CCustomeView(HWND mainWindow, IResourceMgr* skin, const PageServices& services)
    : IBaseView(mainWindow, skin), services_(services), confirmation_(kCustomConfirmClass, 2) {
  // Registers the element with the view and hands it back with its own type, so it can be created,
  // stored in a member and placed in a layout in one expression.
  auto add = [this](auto* element) {
    AddElement(element);
    return element;
  };
  auto layout = [&](int orientation) { return add(new CLayoutResource(kLayoutId, orientation)); };
  auto spacer = [&]() { return add(new CSpacerResource(kSpacerId)); };
  const StyleSet label = TextStyles(0xFF4D4D4D, 14);
  const StyleSet value = TextStyles(0xFF1A1A1A, 14);
  auto text = [&](int32_t id, const StyleSet& style, const wchar_t* content) {
    return add(new CTextResource(id, &style, content));
  };

  CLayoutResource* root = layout(kLayoutVertical);
  root->marginLeft = root->marginRight = 20;
  root->marginTop = 24;
  root->background = add(NewPageBackground(skin));

  CLayoutResource* topBar = layout(kLayoutHorizontal);
  root->AddChild(topBar, 4);
  StyleSet backStyles = LinkStyles(16, false, kAlignNear);
  back_ = add(new CButtonResource(1, L"返回", &backStyles));
  back_->SetStateImage(kStateNormal, SkinPicture(skin, L"custom_btn_back_normal.png"));
  back_->SetStateImage(kStateHover, SkinPicture(skin, L"custom_btn_back_hover.png"));
  back_->SetStateImage(kStatePressed, SkinPicture(skin, L"custom_btn_back_press.png"));
  topBar->AddChild(back_, 5);
  topBar->AddChild(spacer(), 23);

  CLayoutResource* body = layout(kLayoutVertical);
  body->marginLeft = body->marginRight = 24;
  body->marginTop = body->marginBottom = 30;
  root->AddChild(body, 88);
  body->AddChild(text(kLabelId, TextStyles(0xFF1A1A1A, 24), L"自定义安装"), 8);
  body->AddChild(spacer(), 3);

  CLayoutResource* pathRow = layout(kLayoutHorizontal);
  body->AddChild(pathRow, 4);
  pathRow->AddChild(text(kLabelId, label, L"安装路径: "), 8);
  edit_ = add(new CEditResource(&value, hwnd));
  edit_->outsetY = 4;
  pathRow->AddChild(edit_, 38);
  StyleSet browseStyles = LinkStyles(14, true, kAlignNear);
  browse_ = add(new CButtonResource(2, L"浏览", &browseStyles));
  pathRow->AddChild(browse_, 4);
  body->AddChild(spacer(), 3);

  CLayoutResource* spaceRow = layout(kLayoutHorizontal);
  body->AddChild(spaceRow, 4);
  spaceRow->AddChild(text(kLabelId, label, L"所需空间: "), 8);
  required_ = text(6, value, L"");
  spaceRow->AddChild(required_, 8);
  spaceRow->AddChild(text(kLabelId, label, L"可用空间: "), 8);
  available_ = text(7, value, L"");
  spaceRow->AddChild(available_, 8);
  warning_ = text(8, TextStyles(0xFFFF4D4F, 12), L"（该磁盘分区可用空间不足）");
  // Hidden just during the build: enoughSpace_ starts false, so the ApplyEnoughSpace call below
  // shows the warning and disables the install button.
  warning_->visible = 0;
  spaceRow->AddChild(warning_, 18);
  body->AddChild(spacer(), 3);

  CLayoutResource* optionsRow = layout(kLayoutHorizontal);
  body->AddChild(optionsRow, 4);
  optionsRow->AddChild(text(kLabelId, label, L"其它选项: "), 8);
  StyleSet boxStyles = CheckboxStyles();
  checkbox_ = add(new CCheckboxResource(9, &boxStyles, L"同意并参加用户体验改善计划",
                                        SkinPicture(skin, L"main_checkbox_select.png"),
                                        SkinPicture(skin, L"main_checkbox_deselect.png")));
  checkbox_->outsetY = -4;
  optionsRow->AddChild(checkbox_, 42);
  body->AddChild(spacer(), 2);

  CLayoutResource* installRow = layout(kLayoutHorizontal);
  body->AddChild(installRow, 18);
  installRow->AddChild(spacer(), 24);
  StyleSet blue = BigBlueButtonStyles();
  install_ = add(new CButtonResource(3, L"一键安装  马上恢复", &blue));
  install_->aspect = 3.5;
  installRow->AddChild(install_, 23);
  installRow->AddChild(spacer(), 24);
  body->AddChild(text(kLabelId, TextStyles(0xFFFF4D4F, 13, kAlignCentre), kInstallWarningText), 1);

  RECT client = {0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  // The layout runs after the whole tree has been put together, since the rectangle given to the
  // root is what places the children.
  root->SetRect(client.left, client.top, client.right, client.bottom);
  // Until a folder is set there is no room to speak of.
  ApplyEnoughSpace();

  if (ILoggerServer* logger = services_.logger) {
    logger->ClearProperties();
    logger->SetBoolProperty(events::prop::kIsReinstall, IsReinstall != 0);
    logger->SetStringProperty(events::prop::kWindowsName, events::value::kCustomPage);
    logger->TrackEvent(events::kInstallPage);
  }
}

CCustomeView::~CCustomeView() {
  // The edit control goes on using the brush after WM_CTLCOLOREDIT returns, so it is kept for the
  // page's lifetime and deleted here. It is null if the control never asked for its colours.
  if (editBrush_) DeleteObject(editBrush_);
}

void CCustomeView::SetPath(const std::wstring& newPath, bool keepAsIs) {
  // path_ holds the final text, product folder included, and the edit box shows that same text.
  // Losing the focus without an edit therefore ends here and measures nothing again. Before a
  // first folder is set path_ is empty, so empty text also ends here.
  if (newPath == path_) return;
  if (!IsValidInstallPath(newPath)) {
    // Rejected text is replaced by the last accepted folder; path_, the sizes and the button state
    // stay as they were.
    SetWindowTextW(edit_->editWindow, path_.c_str());
    return;
  }
  // Without a size service the announcement counts as 0, which RequiredInstallBytes turns into the
  // default 27058176. Without a free-space service the free bytes are 0, so the strict test fails
  // and installing stays disabled.
  const uint64_t required = RequiredInstallBytes(services_.installationSize ? services_.installationSize() : 0);
  // Free space is asked for the path as it was given, before the product folder is appended.
  const uint64_t available = services_.freeSpace ? services_.freeSpace(newPath) : 0;
  enoughSpace_ = HasRoomFor(required, available);
  // From here on path_ can differ from newPath: "D:\Games" is stored and shown as
  // "D:\Games\Velmor\Ferncrest" unless keepAsIs is set.
  path_ = CustomInstallPath(newPath, !keepAsIs);
  required_->text = FormatSize(static_cast<double>(required));
  available_->text = FormatSize(static_cast<double>(available));
  SetWindowTextW(edit_->editWindow, path_.c_str());
  // The result is not needed here, because the size texts have been rewritten and the page is
  // repainted in either case.
  ApplyEnoughSpace();
  Invalidate();
}

bool CCustomeView::ApplyEnoughSpace() {
  // With room, a disabled button goes back to normal but a hovered or pressed one keeps its state,
  // so a space check does not wipe out mouse feedback. Without room the button is disabled
  // whatever its state was.
  const ElementState installState =
      enoughSpace_ ? (install_->state == kStateDisabled ? kStateNormal : install_->state) : kStateDisabled;
  const uint8_t warningVisible = enoughSpace_ ? 0 : 1;
  const bool changed = install_->state != installState || warning_->visible != warningVisible;
  install_->state = installState;
  warning_->visible = warningVisible;
  return changed;
}

bool CCustomeView::IsViewButton(size_t index) const {
  const IBaseResource* element = elements[index];
  if (element == back_ || element == browse_) return true;
  // The install button counts as a view button only while there is room; the back and browse
  // buttons always count.
  return element == install_ && enoughSpace_;
}

bool CCustomeView::IsHoverNeutral(int32_t type) const {
  return type == kElementCheckbox || IBaseView::IsHoverNeutral(type);
}

IBaseView::PressAction CCustomeView::PressActionAt(int index, PressAction outside) const {
  // The checkbox has no press action and ignores the outside value; its click is still let through
  // by PostsClickAt.
  if (TypeAt(index) == kElementCheckbox) return PressAction::kNothing;
  return IBaseView::PressActionAt(index, outside);
}

bool CCustomeView::PostsClickAt(int index) const {
  // The index is tested for a negative value before the cast, because WPARAM is unsigned and would
  // turn -1 into a huge index.
  if (index >= 0 && ElementAt(static_cast<WPARAM>(index)) == checkbox_) return true;
  return TypeAt(index) == kElementButton && elements[index]->state != kStateDisabled;
}

LRESULT CCustomeView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return Paint(message, wParam, lParam);
    case WM_CLOSE:
      CloseFlow();
      // Returning without DefWindowProcW keeps the window when the user declines, as the default
      // handling of WM_CLOSE would destroy it.
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == CEditResource::kId && HIWORD(wParam) == EN_KILLFOCUS) {
        wchar_t typed[kEditTextLimit] = L"";
        // At most 259 characters are copied, plus the terminator; longer text is cut to that
        // length before SetPath checks it.
        GetWindowTextW(edit_->editWindow, typed, kEditTextLimit);
        // keepAsIs keeps its default of false, so a typed folder gets the product folder appended.
        SetPath(typed);
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CTLCOLOREDIT: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(26, 26, 26));
      SetBkColor(dc, RGB(255, 255, 255));
      // A null brush would leave the glyphs of deleted characters standing:
      // the control would show a folder that is not the one it holds.
      if (!editBrush_) editBrush_ = CreateSolidBrush(RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(editBrush_);
    }
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wParam, lParam);
    case WM_LBUTTONDOWN:
      // The focus leaves the edit box first, so a typed folder is taken
      // before any button acts on it.
      if (ElementAt(static_cast<WPARAM>(HitTest(lParam))) != edit_) SetFocus(hwnd);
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

void CCustomeView::OnClick(WPARAM index) {
  IBaseResource* element = ElementAt(index);
  // The message carries just an index, so the element is looked up again and its state tested at
  // the time of handling. A button that has been disabled by then does nothing.
  if (!element || (element->type == kElementButton && element->state == kStateDisabled)) return;
  bool changed = false;
  if (element == back_) {
    // The edit box is a real child window of the main window, not something the page paints, so it
    // has to be hidden separately before the page changes.
    ShowWindow(edit_->editWindow, SW_HIDE);
    PostMessageW(hwnd, WM_SHOW_PAGE, kWelcomePage, 0);
  } else if (element == browse_) {
    Browse();
  } else if (element == install_) {
    if (ILoggerServer* logger = services_.logger) {
      logger->ClearProperties();
      logger->SetStringProperty(events::prop::kConfirmEntrance, events::value::kStartFromCustomPage);
      logger->TrackEvent(events::kConfirmInstall);
      logger->ReportAction(events::action::kCustomWindow, events::action::kCustomInstall, "");
    }
    ShowWindow(edit_->editWindow, SW_HIDE);
    PostMessageW(hwnd, WM_SHOW_PAGE, kProgressPage, 0);
  } else if (element == checkbox_) {
    // Any value other than 1 counts as unchecked. From 1, joinPlan_ becomes false and the box is
    // set to 0; the next click sets them to true and 1.
    joinPlan_ = checkbox_->GetChecked() != 1;
    checkbox_->SetChecked(joinPlan_ ? 1 : 0);
    changed = true;
  }
  if (UpdateButtonStates(static_cast<int>(index), WM_ELEMENT_CLICK)) changed = true;
  // This follows UpdateButtonStates so that the space test has the last word: an install button
  // without room ends up disabled whatever state the click gave it.
  if (ApplyEnoughSpace()) changed = true;
  if (changed) Invalidate();
}

void CCustomeView::Browse() {
  if (!services_.browseForFolder) return;
  std::wstring picked;
  // A picked folder takes the same way as a typed one, including validation and the product
  // folder. Cancelling leaves the current folder alone, and a choice without a path brings up a
  // message if that service is set.
  switch (services_.browseForFolder(hwnd, L"安装路径选择：", picked)) {
    case FolderChoice::kPicked:
      SetPath(picked);
      break;
    case FolderChoice::kNoPath:
      if (services_.messageBox) services_.messageBox(hwnd, L"请选择正确的安装路径！", L"路径选择错误");
      break;
    case FolderChoice::kCancelled:
      break;
  }
}

void CCustomeView::CloseFlow() {
  // Ask runs a nested message loop, so another WM_CLOSE can enter here while the question is open.
  // That inner call gets kAlreadyOpen and returns, as does a declined one, so just a confirmed
  // answer reports the cancellation and quits.
  if (confirmation_.Ask(hwnd, resources, services_.logger) != CancelConfirmation::Answer::kConfirmed) return;
  if (ILoggerServer* logger = services_.logger) {
    logger->ClearProperties();
    logger->SetBoolProperty(events::prop::kIsReinstall, IsReinstall != 0);
    logger->SetStringProperty(events::prop::kWindowsName, events::value::kCustomPage);
    logger->TrackEvent(events::kCancelInstall);
  }
  ShowWindow(hwnd, SW_HIDE);
  PostQuitMessage(0);
}

}  // namespace ferncrest
