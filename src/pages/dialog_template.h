// The layout every small dialog shares (and the installed-version page, at the
// same size): a title bar with the product name and an optional close button,
// an icon beside a heading, a wrapping hint under the heading, and two buttons
// at the bottom right. Each user states only what differs.
#pragma once
#include <cstdint>
#include <string>

#include "ui/element_style.h"

namespace ferncrest {

class CButtonResource;
class CImageResource;
class CLayoutResource;
class CTextResource;
class IBaseView;
class IResourceMgr;

enum class DialogButtonStyle {
  kGrey,          // grey, no border
  kBorderedGrey,  // grey with a one-pixel border of its own colour
  kBlue,          // blue, lighter on hover
  kDarkHoverBlue, // blue, darker on hover
};

struct DialogLook {
  int32_t layoutId = 5;
  int32_t textId = 4;   // title, heading and hint
  int32_t iconId = 3;
  uint32_t frameRadius = 4;  // the background's and the title bar's corners
  uint32_t titleBorderColor = 0x00FFFFFF;
  bool closeButton = false;  // id 3, after the title
  std::wstring iconPicture;
  std::wstring heading;
  std::wstring hint;
  std::wstring firstLabel;  // id 1
  DialogButtonStyle firstStyle = DialogButtonStyle::kBorderedGrey;
  std::wstring secondLabel;  // id 2
  DialogButtonStyle secondStyle = DialogButtonStyle::kBlue;
};

// The elements a dialog changes or tells apart.
struct DialogElements {
  CLayoutResource* root = nullptr;
  CTextResource* title = nullptr;
  CButtonResource* close = nullptr;  // null without a close button
  CImageResource* icon = nullptr;
  CTextResource* heading = nullptr;
  CTextResource* hint = nullptr;
  CButtonResource* first = nullptr;
  CButtonResource* second = nullptr;
};

// Appends the template's elements to VIEW (root first) and lays them out once
// for VIEW's client rectangle.
DialogElements BuildDialogTemplate(IBaseView& view, IResourceMgr* skin, const DialogLook& look);

}  // namespace ferncrest
