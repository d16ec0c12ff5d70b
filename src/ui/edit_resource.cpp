#include "ui/edit_resource.h"

#include "ui/core/element_geometry.h"
#include "ui/ui_scale.h"

namespace ferncrest {

namespace {

constexpr const wchar_t* kEditProperty = L"EditClassPtr";
WNDPROC g_editClassProc = nullptr;

LRESULT CALLBACK FlatEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!GetPropW(hwnd, kEditProperty) || !g_editClassProc) return DefWindowProcW(hwnd, message, wParam, lParam);
  // No client edge, border or scroll bar: the page draws around the field.
  if (message == WM_NCPAINT && (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) return 0;
  return CallWindowProcW(g_editClassProc, hwnd, message, wParam, lParam);
}

StyleSet EditDefaults() {
  StyleSet set;
  for (int i = 0; i < 4; ++i) {
    set[i].textColor = 0xFF1A1A1A;
    set[i].backColor = 0x00FFFFFF;
    set[i].borderColor = 0x00FFFFFF;
  }
  return set;
}

}  // namespace

CEditResource::CEditResource(const StyleSet* styleSet, HWND parent)
    : CImageResource(kId, styleSet, kElementEdit), text(L"C:/") {
  if (!styleSet) styles = EditDefaults();
  editWindow = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", text.c_str(),
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_AUTOHSCROLL, 0, 0, 100, 25, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kId)), nullptr, nullptr);
  if (!editWindow) throw "create widget error";
  g_editClassProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(editWindow, GCLP_WNDPROC));
  SetPropW(editWindow, kEditProperty, this);
  SetWindowLongPtrW(editWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FlatEditProc));
  const ElementStyle& normal = styles[kStateNormal];
  font_ = CreateFontW(-ScaledLength(GetUiScale(), normal.fontSize), 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, OUT_TT_PRECIS,
                      0, 0, 0, normal.fontFamily.c_str());
  SendMessageW(editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

// The control goes with its parent window and keeps its font until then; its
// property is only ever tested for presence, never followed.
CEditResource::~CEditResource() = default;

bool CEditResource::Draw(HDC) {
  ShowWindow(editWindow, SW_SHOWNORMAL);
  RECT client;
  GetClientRect(editWindow, &client);
  InvalidateRect(editWindow, &client, TRUE);
  return true;
}

bool CEditResource::SetRect(int left, int top, int right, int bottom) {
  PlaceRect(left, top, right, bottom);
  SetWindowPos(editWindow, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(editWindow, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
  return true;
}

}  // namespace ferncrest
