// The looks the pages share: the big blue button, the grey text links, the
// checkbox, plain texts, the close button and the framed page background.
#pragma once
#include <cstdint>

#include "ui/element_style.h"

namespace Gdiplus {
class Image;
}

namespace ferncrest {

class CButtonResource;
class CImageResource;
class IResourceMgr;

// The skin's picture NAME; null without a skin or without that picture
// (the element is then drawn without it).
Gdiplus::Image* SkinPicture(IResourceMgr* skin, const wchar_t* name);

// The red warning under the install button of both pages.
extern const wchar_t kInstallWarningText[];

// White text on blue in all four states, grey when disabled.
StyleSet BigBlueButtonStyles();
// Grey text turning blue on hover and darker when pressed, on a transparent
// ground, FONT_SIZE in every state; the disabled state looks normal.
StyleSet LinkStyles(uint32_t fontSize, bool underline, int32_t hAlign, int32_t iconSide = 0);
// The checkbox label's colours, transparent ground, 14 pixels.
StyleSet CheckboxStyles();
// A text in COLOR and SIZE on a transparent ground.
StyleSet TextStyles(uint32_t color, uint32_t size, int32_t hAlign = kAlignNear);

// The close button: its two pictures on a transparent ground, aspect 1.
CButtonResource* NewCloseButton(int32_t id, IResourceMgr* skin);
// The white page with its grey one-pixel frame and the skin's background.
CImageResource* NewPageBackground(IResourceMgr* skin);

}  // namespace ferncrest
