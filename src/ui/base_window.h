// IBaseWindow: one borderless top-level window, sized from a design size and
// the display's factor, centred in the work area, whose messages all go to
// HandleMessage through the toolkit's shared window procedure.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/core/window_fit.h"

namespace ferncrest {

// The window property that leads from a top-level window to its object.
constexpr const wchar_t* kWindowObjectProperty = L"WndClassPtr";

// Window sizes computed for the display: sets workArea, computes DpiFactor
// once per process, and stores the factor as the UiScale.
WindowFit FitToScreen(uint32_t designWidth, uint32_t designHeight, RECT& workArea);

// The toolkit's window procedure: hands each message to the object named by
// the window's property, or to DefWindowProcW before the property is set.
// Nothing thrown by a handler leaves it (the result is then 0).
LRESULT CALLBACK ToolkitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class IBaseWindow {
 public:
  // Creates the (invisible) window: a tool window without a taskbar button
  // when PARENT is given, an application window otherwise. Throws
  // "create window error" when it cannot.
  IBaseWindow(uint32_t width, uint32_t height, HWND parent, const std::wstring& className);
  // Leaves the window itself to its owner, but unhooks it from this object,
  // so a late message cannot reach a deleted one.
  virtual ~IBaseWindow();
  IBaseWindow(const IBaseWindow&) = delete;
  IBaseWindow& operator=(const IBaseWindow&) = delete;

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // A new design size, fitted, applied and centred again; false without a
  // window or when a step fails.
  bool Resize(uint32_t width, uint32_t height);

  HWND hwnd = nullptr;
  RECT workArea = {0, 0, 0, 0};
  uint32_t designWidth;
  uint32_t designHeight;
};

}  // namespace ferncrest
