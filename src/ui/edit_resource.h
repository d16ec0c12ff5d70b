// CEditResource: a real Win32 edit control on the host window, kept on the
// element's rectangle, with the font of its style. The control paints itself;
// its frame is never drawn, so it shows as a flat field on the page.
#pragma once
#include <windows.h>

#include <string>

#include "ui/image_resource.h"

namespace ferncrest {

class CEditResource : public CImageResource {
 public:
  static constexpr int32_t kId = 5;

  // Throws "create widget error" when the control cannot be created.
  CEditResource(const StyleSet* styles, HWND parent);
  ~CEditResource() override;

  // Shows the control and has it repaint over the freshly painted view.
  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;

  std::wstring text;  // the initial text
  HWND editWindow = nullptr;

 private:
  HFONT font_ = nullptr;
};

}  // namespace ferncrest
