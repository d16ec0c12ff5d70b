// Window messages of the toolkit (all posted).
#pragma once
#include <windows.h>

namespace ferncrest {

// wParam: index of the released button in the view's list; lParam: the mouse
// position of the release. Posted to the view's own window.
constexpr UINT WM_ELEMENT_CLICK = WM_APP + 107;
// The animated image stepped to another frame: repaint. wParam, lParam 0.
constexpr UINT WM_MOVIE_FRAME = WM_APP + 124;
// A second instance asks the main window to show itself on top. 0 / 0.
constexpr UINT WM_BRING_TO_FRONT = WM_APP + 255;

}  // namespace ferncrest
