// CTextResource: wrapping text over a styled rectangle.
#pragma once
#include <string>

#include "ui/image_resource.h"

namespace ferncrest {

class CTextResource : public CImageResource {
 public:
  // STYLES null: an opaque white background behind the text.
  CTextResource(int32_t id, const StyleSet* styles, const std::wstring& label);

  bool Draw(HDC dc) override;

  std::wstring text;  // may change at any time; shows at the next paint
};

}  // namespace ferncrest
