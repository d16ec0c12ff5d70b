// CButtonResource: a styled label with an optional icon per state.
#pragma once
#include <string>

#include "ui/image_resource.h"

namespace ferncrest {

class CButtonResource : public CImageResource {
 public:
  // STYLES null: the blue button of the skin (white centred text, radius 2).
  CButtonResource(int32_t id, const std::wstring& label, const StyleSet* styles = nullptr);

  // The icon of STATE (0-3), owned by the skin; there is no fall-back to the
  // normal icon.
  void SetStateImage(ElementState iconState, Gdiplus::Image* picture);
  Gdiplus::Image* GetStateImage(ElementState iconState) const;

  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;

  std::wstring text;
  RECT iconRect = {0, 0, 0, 0};

 private:
  void UpdateIconRect();

  Gdiplus::Image* stateImages_[4] = {nullptr, nullptr, nullptr, nullptr};
};

}  // namespace ferncrest
