// One installer per logon: a later claim of the mutex (here from the same
// process, which Windows answers the same way) tells the first main window
// to come to the front, and only that window.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "app/core/single_instance_names.h"
#include "ui/ui_messages.h"

namespace ferncrest {
namespace {

int g_frontRequests[2] = {0, 0};

LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_BRING_TO_FRONT) {
    ++g_frontRequests[GetWindowLongPtrW(hwnd, GWLP_USERDATA)];
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow(const std::wstring& className, int slot) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className.c_str();
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, className.c_str(), L"Ferncrest", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, slot);
  return hwnd;
}

void Pump() {
  MSG message;
  for (int i = 0; i < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&message);
}

TEST(SingleInstance, ALaterClaimCallsTheFirstWindowToTheFrontAndEnds) {
  bool first = false;
  HANDLE mutex = ClaimSingleInstance(first);
  ASSERT_TRUE(first);
  ASSERT_NE(mutex, nullptr);

  // Before the first instance has a window: the later one just ends.
  bool again = true;
  EXPECT_EQ(ClaimSingleInstance(again), nullptr);
  EXPECT_FALSE(again);

  // A window whose class only begins like the main window's is passed over.
  HWND lookAlike = MakeWindow(std::wstring(kMainWindowClass) + L"X", 1);
  HWND main = MakeWindow(kMainWindowClass, 0);
  ASSERT_TRUE(lookAlike && main);
  EXPECT_EQ(FindMainWindow(), main);
  again = true;
  EXPECT_EQ(ClaimSingleInstance(again), nullptr);
  EXPECT_FALSE(again);
  Pump();
  EXPECT_EQ(g_frontRequests[0], 1);
  EXPECT_EQ(g_frontRequests[1], 0);

  // Once the first instance ends, the next start is the first again.
  CloseHandle(mutex);
  mutex = ClaimSingleInstance(again);
  EXPECT_TRUE(again);
  EXPECT_NE(mutex, nullptr);
  CloseHandle(mutex);
  DestroyWindow(main);
  DestroyWindow(lookAlike);
  // The class is the main window's: the other tests' windows need it with the toolkit's procedure.
  UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
  UnregisterClassW((std::wstring(kMainWindowClass) + L"X").c_str(), GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace ferncrest
