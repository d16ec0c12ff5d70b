// CProgressResource: a rounded track with a filled part for a percentage.
#pragma once
#include <cstdint>

#include "ui/image_resource.h"

namespace ferncrest {

class CProgressResource : public CImageResource {
 public:
  static constexpr int32_t kId = 2;

  // STYLES null: a grey pill track with a blue bar.
  explicit CProgressResource(const StyleSet* styles = nullptr);

  // 0 to 100; recomputes the bar from the current rectangle.
  bool SetPercent(uint32_t value);
  uint32_t GetPercent() const { return percent_; }

  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;

  RECT barRect = {0, 0, 0, 0};

 private:
  void UpdateBar();

  uint32_t percent_ = 0;
};

}  // namespace ferncrest
