#include "ui/base_view.h"

#include "ui/gdi_objects.h"
#include "ui/ui_messages.h"

namespace ferncrest {

IBaseView::IBaseView(HWND host, IResourceMgr* skin) : hwnd(host), resources(skin) {}

IBaseView::~IBaseView() {
  for (IBaseResource* element : elements) delete element;
  elements.clear();
}

void IBaseView::AddElement(IBaseResource* element) { elements.push_back(element); }

IBaseResource* IBaseView::FindElement(int32_t id) const {
  for (IBaseResource* element : elements) {
    if (element->id == id) return element;
  }
  return nullptr;
}

int IBaseView::HitTest(LPARAM lParam) const {
  const POINT point = {static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
  int candidate = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const IBaseResource* element = elements[i];
    if (element->type == kElementLayout) continue;
    if (!PtInRect(&element->rect, point)) continue;
    // Pictures and the animation lie under everything else: they win only
    // when nothing else is there.
    if (element->type == kElementImage || element->type == kElementMovie) {
      candidate = static_cast<int>(i);
      continue;
    }
    return static_cast<int>(i);
  }
  return candidate;
}

void IBaseView::DropDrawingCopies() {
  for (IBaseResource* element : elements) element->DropDrawingCopies();
}

void IBaseView::Invalidate() {
  RECT client;
  GetClientRect(hwnd, &client);
  InvalidateRect(hwnd, &client, TRUE);
}

void IBaseView::DrawElements(HDC dc) {
  for (IBaseResource* element : elements) element->Draw(dc);
}

LRESULT IBaseView::Paint(UINT message, WPARAM wParam, LPARAM lParam) {
  {
    WindowDC window(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    MemoryDC memory(window.get());
    GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(window.get(), w, h));
    if (window.get() && memory.get() && bitmap.get()) {
      SelectedObject selected(memory.get(), bitmap.get());
      DrawElements(memory.get());
      BitBlt(window.get(), 0, 0, w, h, memory.get(), 0, 0, SRCCOPY);
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT IBaseView::PaintLayered() {
  PAINTSTRUCT ps;
  HDC paint = BeginPaint(hwnd, &ps);
  const LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  if (!(exStyle & WS_EX_LAYERED)) SetWindowLongW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
  RECT window;
  GetWindowRect(hwnd, &window);
  const int w = window.right - window.left, h = window.bottom - window.top;
  {
    MemoryDC memory(paint);
    SetBkMode(memory.get(), TRANSPARENT);
    void* bits = nullptr;
    GdiObject<HBITMAP> dib(CreateArgbSection(memory.get(), w, h, false, &bits));
    if (memory.get() && dib.get()) {
      SelectedObject selected(memory.get(), dib.get());
      DrawElements(memory.get());
      WindowDC screen(nullptr);
      POINT destination = {window.left, window.top};
      SIZE size = {w, h};
      POINT source = {0, 0};
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      UpdateLayeredWindow(hwnd, screen.get(), &destination, &size, memory.get(), &source, 0, &blend, ULW_ALPHA);
    }
  }
  EndPaint(hwnd, &ps);
  return 0;
}

LRESULT IBaseView::ShowOnTop(HWND host, WPARAM topmost) {
  ShowWindow(host, SW_SHOWNORMAL);
  SetWindowPos(host, (topmost & 0xFF) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(host);
  SetFocus(host);
  return 0;
}

bool IBaseView::IsViewButton(size_t index) const { return elements[index]->type == kElementButton; }

int32_t IBaseView::TypeAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= elements.size()) return -1;
  return elements[index]->type;
}

IBaseResource* IBaseView::ElementAt(WPARAM index) const {
  return index < elements.size() ? elements[index] : nullptr;
}

bool IBaseView::IsHoverNeutral(int32_t type) const {
  return type == kElementImage || type == kElementHitImage || type == kElementText || type == kElementSpacer;
}

IBaseView::PressAction IBaseView::PressActionAt(int index, PressAction outside) const {
  if (TypeAt(index) == kElementButton && elements[index]->state != kStateDisabled) return PressAction::kUpdateStates;
  return outside;
}

bool IBaseView::PostsClickAt(int index) const { return TypeAt(index) == kElementButton; }

bool IBaseView::UpdateButtonStates(int index, UINT message) {
  bool changed = false;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!IsViewButton(i)) continue;
    IBaseResource* button = elements[i];
    ElementState wanted = kStateNormal;
    if (static_cast<int>(i) == index && message == WM_MOUSEMOVE) wanted = kStateHover;
    if (static_cast<int>(i) == index && message == WM_LBUTTONDOWN) wanted = kStatePressed;
    if (button->state != wanted) {
      button->state = wanted;
      changed = true;
    }
  }
  return changed;
}

LRESULT IBaseView::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
  const int index = HitTest(lParam);
  if (index == hoverIndex) return result;
  bool changed = false;
  const int32_t type = TypeAt(index);
  if (type == kElementButton) {
    changed = UpdateButtonStates(index, WM_MOUSEMOVE);
  } else if (type != -1 && IsHoverNeutral(type)) {
    // Element 0 is the root layout, never a button: every button returns
    // to normal.
    if (hoverIndex != -1) changed = UpdateButtonStates(0, WM_MOUSEMOVE);
  }
  if (changed) Invalidate();
  hoverIndex = index;
  return result;
}

LRESULT IBaseView::OnPageButtonDown(UINT message, WPARAM wParam, LPARAM lParam, bool dropTopmost) {
  const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
  if (dropTopmost) SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ApplyPress(HitTest(lParam), PressAction::kDrag);
  return result;
}

LRESULT IBaseView::OnDialogButtonDown(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
  ApplyPress(HitTest(lParam), PressAction::kReleaseCapture);
  return result;
}

void IBaseView::ApplyPress(int index, PressAction outside) {
  switch (PressActionAt(index, outside)) {
    case PressAction::kUpdateStates:
      if (UpdateButtonStates(index, WM_LBUTTONDOWN)) Invalidate();
      break;
    case PressAction::kDrag:
      // The system's move loop runs until the button is released.
      ReleaseCapture();
      SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      break;
    case PressAction::kReleaseCapture:
      ReleaseCapture();
      break;
    case PressAction::kNothing:
      break;
  }
}

LRESULT IBaseView::OnButtonUp(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
  const int index = HitTest(lParam);
  if (PostsClickAt(index)) PostMessageW(hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(index), lParam);
  return result;
}

LRESULT IBaseView::OnBringToFront() { return ShowOnTop(hwnd, TRUE); }

}  // namespace ferncrest
