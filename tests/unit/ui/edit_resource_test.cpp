// The edit box: a real edit control that follows the element's rectangle.
#include <gtest/gtest.h>

#include "test_window.h"
#include "ui/edit_resource.h"
#include "ui/ui_scale.h"
#include "ui_test_support.h"

namespace ferncrest::testing {
namespace {

RECT ClientRectOf(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(EditResource, IsAFlatEditControlWithTheStylesFont) {
  TestWindow window(600, 400);
  ScopedUiScale scale(1.5);
  StyleSet set;
  set[kStateNormal].fontSize = 14;
  CEditResource edit(&set, window.hwnd);
  ASSERT_NE(edit.editWindow, nullptr);
  EXPECT_EQ(edit.type, kElementEdit);
  EXPECT_EQ(edit.id, 5);
  EXPECT_EQ(GetParent(edit.editWindow), window.hwnd);
  EXPECT_EQ(GetDlgCtrlID(edit.editWindow), 5);
  wchar_t buffer[64] = {};
  GetClassNameW(edit.editWindow, buffer, 64);
  EXPECT_STREQ(buffer, L"Edit");
  GetWindowTextW(edit.editWindow, buffer, 64);
  EXPECT_STREQ(buffer, L"C:/");
  const DWORD style = static_cast<DWORD>(GetWindowLongW(edit.editWindow, GWL_STYLE));
  EXPECT_EQ(style & 0x50A00080u, 0x50A00080u);
  EXPECT_TRUE(GetWindowLongW(edit.editWindow, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(GetPropW(edit.editWindow, L"EditClassPtr"), static_cast<void*>(&edit));

  LOGFONTW font = {};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(edit.editWindow, WM_GETFONT, 0, 0));
  ASSERT_NE(handle, nullptr);
  GetObjectW(handle, sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, -21);
  EXPECT_EQ(font.lfOutPrecision, OUT_TT_PRECIS);

  EXPECT_EQ(SendMessageW(edit.editWindow, WM_NCPAINT, 1, 0), 0);  // the frame is never drawn
  SetWindowTextW(edit.editWindow, L"D:/Ferncrest");
  GetWindowTextW(edit.editWindow, buffer, 64);
  EXPECT_STREQ(buffer, L"D:/Ferncrest");
}

TEST(EditResource, FollowsItsLayoutRectangleIncludingOutsets) {
  TestWindow window(600, 400);
  CEditResource edit(nullptr, window.hwnd);
  struct Case {
    RECT given;
    int outsetX, outsetY;
    RECT expected;
  };
  const Case cases[] = {
      {{40, 120, 440, 150}, 0, 0, {40, 120, 440, 150}},
      {{40, 120, 440, 150}, -4, -3, {44, 123, 436, 147}},
      {{10, 10, 110, 40}, 6, 0, {4, 10, 116, 40}},
  };
  for (const Case& c : cases) {
    edit.outsetX = c.outsetX;
    edit.outsetY = c.outsetY;
    EXPECT_TRUE(edit.SetRect(c.given.left, c.given.top, c.given.right, c.given.bottom));
    EXPECT_TRUE(EqualRect(&edit.rect, &c.expected));
    const RECT placed = ClientRectOf(edit.editWindow);
    EXPECT_TRUE(EqualRect(&placed, &c.expected))
        << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;
  }
  ShowWindow(edit.editWindow, SW_HIDE);
  PixelSurface surface(10, 10);
  EXPECT_TRUE(edit.Draw(surface.dc()));
  EXPECT_TRUE(GetWindowLongW(edit.editWindow, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(surface.At(5, 5), 0u);  // the view's surface is left alone
}

TEST(EditResource, CreationFailureThrowsItsText) {
  try {
    CEditResource edit(nullptr, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF0123)));
    ADD_FAILURE() << "an edit control without a real parent was created";
  } catch (const char* text) {
    EXPECT_STREQ(text, "create widget error");
  }
}

}  // namespace
}  // namespace ferncrest::testing
