/*
 * Sizes a borderless window for the display, creates it and routes its messages to the object
 * stored in a window property. The constructor and Resize both go through FitToScreen, which also
 * sets the shared UI scale before the window takes its size. ToolkitWindowProc looks the object up
 * for each message, so the object receives messages only between SetPropW in the constructor and
 * RemovePropW in the destructor.
 */
#include "ui/base_window.h"

#include "net/network_settings.h"
#include "ui/ui_scale.h"
#include "util/windows_version.h"

namespace ferncrest {

namespace {

constexpr int kApplicationIconId = 102;
constexpr const wchar_t* kWindowTitle = L"Ferncrest";

// The display factor is taken once per process, whatever happens to the
// shared record (tests make several).
bool g_dpiKnown = false;
double g_dpiFactor = 1.0;

// A failed GetDC still marks the factor as known, so 1.0 then stays for the life of the process.
// The settings record is written on each call, so one made after the first measurement gets the
// factor too.
double DpiFactor() {
  if (!g_dpiKnown) {
    HDC screen = GetDC(nullptr);
    if (screen) {
      g_dpiFactor = GetDisplayScale(screen);
      ReleaseDC(nullptr, screen);
    }
    g_dpiKnown = true;
  }
  if (NetworkSettings* settings = NetworkSettings::Instance()) settings->DpiFactor = g_dpiFactor;
  return g_dpiFactor;
}

// A class belongs to its module instance, so this takes the instance from PARENT just as the
// constructor does; with a different one CreateWindowExW would not find the class. An already
// registered class counts as success, which lets several windows share a name.
bool RegisterToolkitClass(const std::wstring& className, HWND parent) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(nullptr, className.c_str(), &wc)) return true;
  HINSTANCE instance = parent ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE))
                              : GetModuleHandleW(nullptr);
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ToolkitWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIconId));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className.c_str();
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

WindowFit FitToScreen(uint32_t designWidth, uint32_t designHeight, RECT& workArea) {
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0)) {
    SetUiScale(1.0);
    return WindowFit{static_cast<double>(designWidth), static_cast<double>(designHeight), 1.0};
  }
  const WindowFit fit = FitDesignSize(designWidth, designHeight, workArea.right - workArea.left,
                                      workArea.bottom - workArea.top, DpiFactor());
  SetUiScale(fit.factor);
  return fit;
}

LRESULT CALLBACK ToolkitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* object = static_cast<IBaseWindow*>(GetPropW(hwnd, kWindowObjectProperty));
  if (!object) return DefWindowProcW(hwnd, message, wParam, lParam);
  // An exception cannot unwind through DispatchMessageW on i686 (the process
  // would end): whatever a handler throws ends here, and the message counts
  // as handled with nothing done.
  try {
    return object->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

IBaseWindow::IBaseWindow(uint32_t width, uint32_t height, HWND parent, const std::wstring& className)
    : designWidth(width), designHeight(height) {
  const WindowFit fit = FitToScreen(designWidth, designHeight, workArea);
  RegisterToolkitClass(className, parent);
  HINSTANCE instance = parent ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE))
                              : GetModuleHandleW(nullptr);
  hwnd = CreateWindowExW(parent ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW, className.c_str(), kWindowTitle, WS_POPUP,
                         CentredOrigin(workArea.right, fit.width), CentredOrigin(workArea.bottom, fit.height),
                         RoundedExtent(fit.width), RoundedExtent(fit.height), parent, nullptr, instance, nullptr);
  // Throws a const char*, which a handler for std::exception does not catch.
  if (!hwnd) throw "create window error";
  // Messages sent while CreateWindowExW runs, WM_CREATE among them, find no property and get the
  // default handling.
  SetPropW(hwnd, kWindowObjectProperty, this);
}

IBaseWindow::~IBaseWindow() {
  // A destroyed window's handle can be reused, so the property is removed only while it still
  // names this object.
  if (hwnd && IsWindow(hwnd) && GetPropW(hwnd, kWindowObjectProperty) == this) {
    RemovePropW(hwnd, kWindowObjectProperty);
  }
}

bool IBaseWindow::Resize(uint32_t width, uint32_t height) {
  // The design size is kept even when there is no window and the result is false.
  designWidth = width;
  designHeight = height;
  if (!hwnd || !IsWindow(hwnd)) return false;
  const WindowFit fit = FitToScreen(designWidth, designHeight, workArea);
  const bool sized = SetWindowPos(hwnd, nullptr, 0, 0, RoundedExtent(fit.width), RoundedExtent(fit.height),
                                  SWP_NOZORDER | SWP_NOMOVE) != 0;
  const bool moved = SetWindowPos(hwnd, nullptr, CentredOrigin(workArea.right, fit.width),
                                  CentredOrigin(workArea.bottom, fit.height), 0, 0, SWP_NOZORDER | SWP_NOSIZE) != 0;
  return sized && moved;
}

}  // namespace ferncrest
