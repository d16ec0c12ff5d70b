// CCheckboxResource: a label beside a box picture for the checked or the
// unchecked value. Not a button: the owning view toggles it.
#pragma once
#include <string>

#include "ui/image_resource.h"

namespace ferncrest {

class CCheckboxResource : public CImageResource {
 public:
  CCheckboxResource(int32_t id, const StyleSet* styles, const std::wstring& label, Gdiplus::Image* checkedPicture,
                    Gdiplus::Image* uncheckedPicture);

  // 1 checked, 0 unchecked; any other value shows no box. Recomputes boxRect.
  void SetChecked(int32_t value);
  int32_t GetChecked() const { return checked_; }

  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;

  std::wstring text;
  RECT boxRect = {0, 0, 0, 0};

 private:
  Gdiplus::Image* CurrentBox() const;
  void UpdateBoxRect();

  Gdiplus::Image* checkedImage_;
  Gdiplus::Image* uncheckedImage_;
  int32_t checked_ = 1;
};

}  // namespace ferncrest
