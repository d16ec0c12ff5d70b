// What every element is and how each of its states looks.
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

// Stored in every element; the mouse handling and the views dispatch on it.
enum ElementType : int32_t {
  kElementImage = 0,     // transparent to hit testing
  kElementHitImage = 1,  // an image that takes hits
  kElementButton = 2,
  kElementCheckbox = 3,
  kElementMovie = 4,
  kElementText = 5,
  kElementEdit = 6,
  kElementProgress = 7,
  kElementLayout = 9,
  kElementSpacer = 10,
};

using ElementState = int32_t;
constexpr ElementState kStateNormal = 0;
constexpr ElementState kStateHover = 1;
constexpr ElementState kStatePressed = 2;
constexpr ElementState kStateDisabled = 3;

// Alignment codes of hAlign and vAlign; other values act as near.
constexpr int32_t kAlignNear = 0;
constexpr int32_t kAlignCentre = 1;
constexpr int32_t kAlignFar = 2;
// iconSide: 1 puts a button's icon or a checkbox's box at the right edge.
constexpr int32_t kIconRight = 1;

// "Microsoft Yahei", or "SimHei" on Windows XP, which lacks the former.
const std::wstring& DefaultFontFamily();

// One state's look. Colours are ARGB; lengths are design pixels.
struct ElementStyle {
  uint32_t textColor = 0xFF000000;  // also the progress bar's filled part
  uint32_t backColor = 0x00FFFFFF;
  uint32_t borderWidth = 0;
  uint32_t cornerRadius = 0;
  uint32_t borderColor = 0xFFC0C0C0;
  uint32_t fontSize = 16;
  std::wstring fontFamily = DefaultFontFamily();
  uint8_t underline = 0;
  uint8_t bold = 0;  // wins over underline
  int32_t hAlign = kAlignNear;
  int32_t vAlign = kAlignCentre;
  int32_t iconSide = 0;
};

// The four styles, indexed by ElementState.
struct StyleSet {
  ElementStyle styles[4];
  ElementStyle& operator[](ElementState state) { return styles[state]; }
  const ElementStyle& operator[](ElementState state) const { return styles[state]; }
};

}  // namespace ferncrest
