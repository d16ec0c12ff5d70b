#include "pages/page_styles.h"

#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/resource_mgr.h"

namespace ferncrest {

Gdiplus::Image* SkinPicture(IResourceMgr* skin, const wchar_t* name) {
  return skin ? skin->GetImage(name) : nullptr;
}

const wchar_t kInstallWarningText[] = L"温馨提示：请勿将本程序安装至您需要恢复的分区，以免待恢复的数据文件被覆盖！";

StyleSet BigBlueButtonStyles() {
  StyleSet set;
  const uint32_t back[4] = {0xFF4197FF, 0xFF62A6FB, 0xFF1873DE, 0xFFD8D8D8};
  for (int s = 0; s < 4; ++s) {
    set[s].textColor = 0xFFFFFFFF;
    set[s].backColor = back[s];
    set[s].cornerRadius = 2;
    set[s].hAlign = kAlignCentre;
    set[s].vAlign = kAlignCentre;
  }
  return set;
}

StyleSet LinkStyles(uint32_t fontSize, bool underline, int32_t hAlign, int32_t iconSide) {
  StyleSet set;
  const uint32_t text[4] = {0xFF4D4D4D, 0xFF4197FF, 0xFF1873DE, 0xFF4D4D4D};
  for (int s = 0; s < 4; ++s) {
    set[s].textColor = text[s];
    set[s].backColor = 0x00FFFFFF;
    set[s].fontSize = fontSize;
    set[s].underline = underline ? 1 : 0;
    set[s].hAlign = hAlign;
    set[s].vAlign = kAlignCentre;
    set[s].iconSide = iconSide;
  }
  return set;
}

StyleSet CheckboxStyles() {
  StyleSet set;
  const uint32_t text[3] = {0xFF4D4D4D, 0xFF4197FF, 0xFF1873DE};
  for (int s = kStateNormal; s <= kStatePressed; ++s) {
    set[s].textColor = text[s];
    set[s].backColor = 0x00FFFFFF;
    set[s].borderColor = 0x00FFFFFF;
    set[s].fontSize = 14;
  }
  return set;
}

StyleSet TextStyles(uint32_t color, uint32_t size, int32_t hAlign) {
  StyleSet set;
  set[kStateNormal].textColor = color;
  set[kStateNormal].backColor = 0x00FFFFFF;
  set[kStateNormal].fontSize = size;
  set[kStateNormal].hAlign = hAlign;
  return set;
}

CButtonResource* NewCloseButton(int32_t id, IResourceMgr* skin) {
  StyleSet set;
  for (int s = kStateNormal; s <= kStatePressed; ++s) {
    set[s].backColor = 0x00FFFFFF;
    set[s].borderColor = 0x00FFFFFF;
  }
  auto* close = new CButtonResource(id, L"", &set);
  close->aspect = 1.0;
  close->SetStateImage(kStateNormal, SkinPicture(skin, L"global_btn_close_normal.png"));
  close->SetStateImage(kStateHover, SkinPicture(skin, L"global_btn_close_hover.png"));
  close->SetStateImage(kStatePressed, SkinPicture(skin, L"global_btn_close_hover.png"));
  return close;
}

CImageResource* NewPageBackground(IResourceMgr* skin) {
  StyleSet set;
  set[kStateNormal].backColor = 0xFFFFFFFF;
  set[kStateNormal].borderWidth = 1;
  set[kStateNormal].borderColor = 0xFFC0C0C0;
  auto* background = new CImageResource(0, &set);
  background->SetImage(SkinPicture(skin, L"main_bg.png"));
  return background;
}

}  // namespace ferncrest
