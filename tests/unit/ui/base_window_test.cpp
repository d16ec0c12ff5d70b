// Real windows under the virtual display: their size on the display, their
// class and styles, resizing, and the link from the window to its object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "net/network_settings.h"
#include "test_window.h"
#include "ui/ui_scale.h"

namespace ferncrest::testing {
namespace {

class BaseWindow : public ::testing::Test {
 protected:
  // Creating a window sets the UI scale to that of the display, so it goes back to 1 for the tests
  // that follow.
  void TearDown() override { SetUiScale(1.0); }

  // The factor this display should give: logical pixels per inch over 96
  // (the prefixes do not virtualise DPI), never below 1.
  static double ExpectedFactor() {
    HDC screen = GetDC(nullptr);
    const int logPixels = GetDeviceCaps(screen, LOGPIXELSX);
    // The two widths differ when Windows virtualises the DPI, and then the pixels per inch read
    // above would not be the real ones.
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, DESKTOPHORZRES));
    ReleaseDC(nullptr, screen);
    // Optional: without the variable, whatever DPI the display has is accepted.
    if (const char* wanted = std::getenv("FERNCREST_EXPECT_LOGPIXELS")) {
      EXPECT_EQ(logPixels, std::atoi(wanted)) << "the prefix is not set to the DPI this run expects";
    }
    // 144 pixels per inch give 1.5 and 96 give 1.0. A value of 72 would give 0.75 and is raised to
    // 1.0.
    return std::max(1.0, logPixels / 96.0);
  }
};

TEST_F(BaseWindow, MainWindowIsItsDesignSizeScaledForTheDisplayAndCentred) {
  const double factor = ExpectedFactor();
  TestWindow window(600, 400);
  ASSERT_NE(window.hwnd, nullptr);
  RECT r;
  GetWindowRect(window.hwnd, &r);
  // At a factor of 1.5 the 600 by 400 design becomes 900 by 600 pixels.
  EXPECT_EQ(r.right - r.left, static_cast<LONG>(std::lround(600 * factor)));
  EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(std::lround(400 * factor)));
  EXPECT_DOUBLE_EQ(GetUiScale(), factor);
  // Passes when DpiFactor is equal to or above this display's factor, so a larger value already
  // stored there is accepted.
  EXPECT_DOUBLE_EQ(NetworkSettings::Instance()->DpiFactor, std::max(factor, NetworkSettings::Instance()->DpiFactor));

  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(window.workArea.right, work.right);
  // Both halves are rounded down separately. With a right edge of 1920 and a width of 901 this
  // gives 960 - 450 = 510, whereas halving the difference would give 509.
  EXPECT_EQ(r.left, work.right / 2 - (r.right - r.left) / 2);
  EXPECT_EQ(r.top, work.bottom / 2 - (r.bottom - r.top) / 2);
}

TEST_F(BaseWindow, WindowsAreHiddenPopupsRoutedToTheirObject) {
  TestWindow main(600, 400);
  TestWindow dialog(400, 200, main.hwnd, L"FerncrestUiTestDialog");
  EXPECT_EQ(GetPropW(main.hwnd, L"WndClassPtr"), static_cast<IBaseWindow*>(&main));
  EXPECT_EQ(GetPropW(dialog.hwnd, L"WndClassPtr"), static_cast<IBaseWindow*>(&dialog));
  wchar_t title[32] = {};
  GetWindowTextW(main.hwnd, title, 32);
  EXPECT_STREQ(title, L"Ferncrest");
  // Windows adds WS_CLIPSIBLINGS to popups by itself, so it is masked out. With the rest equal to
  // WS_POPUP, the window has no caption or border.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(main.hwnd, GWL_STYLE)) & ~WS_CLIPSIBLINGS, static_cast<DWORD>(WS_POPUP));
  EXPECT_TRUE(GetWindowLongW(main.hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_FALSE(GetWindowLongW(main.hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(GetWindowLongW(dialog.hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  // For a popup GetParent returns the owner window.
  EXPECT_EQ(GetParent(dialog.hwnd), main.hwnd);
  EXPECT_FALSE(IsWindowVisible(main.hwnd));
  EXPECT_EQ(GetClassLongPtrW(main.hwnd, GCLP_WNDPROC), reinterpret_cast<ULONG_PTR>(&ToolkitWindowProc));
  EXPECT_EQ(GetClassLongW(main.hwnd, GCL_STYLE) & (CS_HREDRAW | CS_VREDRAW), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  // A class names a system colour as its background by the colour index plus one.
  EXPECT_EQ(GetClassLongPtrW(main.hwnd, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
}

TEST_F(BaseWindow, ASecondWindowOfTheSameClassReusesTheRegistration) {
  TestWindow first(600, 400);
  // Windows refuses to register a class name twice, so the second constructor has to carry on with
  // the class that is already there.
  TestWindow second(600, 400);
  EXPECT_NE(first.hwnd, second.hwnd);
}

TEST_F(BaseWindow, ResizeRefitsAndRecentres) {
  const double factor = ExpectedFactor();
  TestWindow window(600, 400);
  ASSERT_TRUE(window.Resize(400, 200));
  RECT r;
  GetWindowRect(window.hwnd, &r);
  EXPECT_EQ(r.right - r.left, static_cast<LONG>(std::lround(400 * factor)));
  EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(std::lround(200 * factor)));
  EXPECT_EQ(r.left, window.workArea.right / 2 - (r.right - r.left) / 2);
  EXPECT_EQ(window.designWidth, 400u);

  DestroyWindow(window.hwnd);
  EXPECT_FALSE(window.Resize(600, 400));
  // The new design size is stored even though the resize failed, because the window no longer
  // exists.
  EXPECT_EQ(window.designWidth, 600u);
}

TEST_F(BaseWindow, CreationFailureThrowsItsText) {
  try {
    // This handle value names no window, so Windows refuses to create a dialog that belongs to it.
    TestWindow orphan(400, 200, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF0123)), L"FerncrestUiTestDialog");
    ADD_FAILURE() << "a window with a parent that does not exist was created";
  } catch (const char* text) {
    EXPECT_STREQ(text, "create window error");
  }
}

class CountingWindow : public IBaseWindow {
 public:
  explicit CountingWindow(int* counter) : IBaseWindow(600, 400, nullptr, L"FerncrestUiTestWnd"), counter_(counter) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 1) ++*counter_;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

 private:
  // Points to a counter outside the object, so the test can still read it after the object is
  // deleted.
  int* counter_;
};

TEST_F(BaseWindow, DeletingTheObjectLeavesTheWindowWithDefaultHandling) {
  int handled = 0;
  auto window = std::make_unique<CountingWindow>(&handled);
  HWND hwnd = window->hwnd;
  SendMessageW(hwnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(handled, 1);
  window.reset();
  EXPECT_TRUE(IsWindow(hwnd));  // the window itself is its owner's to destroy
  // The property is the link to the object. If it stayed, the next message would reach freed
  // memory.
  EXPECT_EQ(GetPropW(hwnd, L"WndClassPtr"), nullptr);
  SendMessageW(hwnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(handled, 1);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace ferncrest::testing
