/*
 * Builds the element tree shared by the small dialogs from a DialogLook and returns pointers to
 * the parts a caller may change or compare. The file's helpers fill style sets for buttons, texts
 * and frames; BuildDialogTemplate creates the elements, adds each to the view and nests them in
 * layouts from the title bar down to the button row. The client rectangle is applied at the end,
 * when the tree is complete.
 */
#include "pages/dialog_template.h"

#include "pages/page_styles.h"
#include "ui/base_view.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/resource_mgr.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"

namespace ferncrest {

namespace {

constexpr int32_t kSpacerId = 10;
// The decimals matter: integer division would give 2 instead of about 2.53.
constexpr double kButtonAspect = 38.0 / 15.0;


StyleSet ButtonStyles(DialogButtonStyle kind) {
  StyleSet set;
  const bool grey = kind == DialogButtonStyle::kGrey || kind == DialogButtonStyle::kBorderedGrey;
  // The colour arrays are indexed by element state in the order normal, hover, pressed, so they
  // depend on those states being 0, 1 and 2. Other states keep the defaults of StyleSet.
  const uint32_t greyBack[3] = {0xFFF2F2F2, 0xFFF2F2F2, 0xFFD8D8D8};
  const uint32_t greyText[3] = {0xFF666666, 0xFF999999, 0xFF666666};
  const uint32_t blueBack[3] = {0xFF4197FF, kind == DialogButtonStyle::kDarkHoverBlue ? 0xFF1873DE : 0xFF62A6FB,
                                0xFF1873DE};
  for (int s = kStateNormal; s <= kStatePressed; ++s) {
    ElementStyle& style = set[s];
    style.cornerRadius = 2;
    style.hAlign = kAlignCentre;
    style.fontSize = 14;
    if (grey) {
      style.backColor = greyBack[s];
      style.textColor = greyText[s];
      if (kind == DialogButtonStyle::kBorderedGrey) {
        style.borderWidth = 1;
        // The border takes the face colour of the same state, so it darkens together with the
        // button when pressed.
        style.borderColor = greyBack[s];
      }
    } else {
      style.backColor = blueBack[s];
      style.textColor = 0xFFFFFFFF;
      style.vAlign = kAlignCentre;
    }
  }
  return set;
}

CTextResource* NewText(int32_t id, const std::wstring& text, uint32_t color, int32_t vAlign = kAlignCentre) {
  // Just the normal state is styled, as these texts do not react to the mouse. The back colour has
  // an alpha of 0, which lets the frame behind show through.
  StyleSet set;
  set[kStateNormal].backColor = 0x00FFFFFF;
  set[kStateNormal].textColor = color;
  set[kStateNormal].fontSize = 14;
  set[kStateNormal].vAlign = vAlign;
  return new CTextResource(id, &set, text);
}

CImageResource* NewFrame(uint32_t back, uint32_t border, uint32_t radius) {
  StyleSet set;
  set[kStateNormal].backColor = back;
  set[kStateNormal].borderWidth = 1;
  set[kStateNormal].borderColor = border;
  set[kStateNormal].cornerRadius = radius;
  return new CImageResource(0, &set);
}

}  // namespace

DialogElements BuildDialogTemplate(IBaseView& view, IResourceMgr* skin, const DialogLook& look) {
  DialogElements made;
  // Adds the element to the view and returns it with its concrete type, so the result can go
  // straight into a layout or into the returned structure.
  auto add = [&view](auto* element) {
    view.AddElement(element);
    return element;
  };
  auto layout = [&](int orientation) { return add(new CLayoutResource(look.layoutId, orientation)); };
  auto spacer = [&]() { return add(new CSpacerResource(kSpacerId)); };

  CLayoutResource* root = made.root = layout(kLayoutVertical);
  root->background = add(NewFrame(0xFFFFFFFF, 0xFFC0C0C0, look.frameRadius));

  CLayoutResource* titleBar = layout(kLayoutHorizontal);
  titleBar->marginLeft = titleBar->marginRight = 10;
  titleBar->marginTop = titleBar->marginBottom = 5;
  root->AddChild(titleBar, 3);
  CImageResource* titleBack = add(NewFrame(0xFFF9F9F9, look.titleBorderColor, look.frameRadius));
  titleBack->outsetX = -1;
  titleBack->outsetY = -2;
  titleBar->background = titleBack;
  made.title = add(NewText(look.textId, L"Ferncrest", 0xFF666666));
  titleBar->AddChild(made.title, 27);
  if (look.closeButton) {
    // This id equals the default iconId, so callers should tell the close button from the icon by
    // the returned pointers rather than by id.
    made.close = add(NewCloseButton(3, skin));
    titleBar->AddChild(made.close, 1);
  }

  CLayoutResource* body = layout(kLayoutVertical);
  body->marginLeft = body->marginRight = 24;
  body->marginTop = body->marginBottom = 16;
  root->AddChild(body, 17);
  CLayoutResource* message = layout(kLayoutVertical);
  body->AddChild(message, 5);

  CLayoutResource* headingRow = layout(kLayoutHorizontal);
  message->AddChild(headingRow, 40);
  made.icon = add(new CImageResource(look.iconId, nullptr, kElementHitImage));
  made.icon->SetImage(SkinPicture(skin, look.iconPicture.c_str()));
  headingRow->AddChild(made.icon, 30);
  headingRow->AddChild(spacer(), 16);
  made.heading = add(NewText(look.textId, look.heading, 0xFF1A1A1A));
  headingRow->AddChild(made.heading, 300);

  // The hint's spacers match the icon and its gap, so the hint starts under
  // the heading.
  CLayoutResource* hintRow = layout(kLayoutHorizontal);
  message->AddChild(hintRow, 60);
  hintRow->AddChild(spacer(), 30);
  hintRow->AddChild(spacer(), 16);
  // Near alignment starts the hint at the top of its row, so wrapped lines grow downwards; the
  // heading above is centred in its row.
  made.hint = add(NewText(look.textId, look.hint, 0xFF666666, kAlignNear));
  hintRow->AddChild(made.hint, 300);

  CLayoutResource* buttonRow = layout(kLayoutHorizontal);
  body->AddChild(buttonRow, 2);
  // The spacer in front is what moves the two buttons to the right end of the row.
  buttonRow->AddChild(spacer(), 15);
  StyleSet firstStyles = ButtonStyles(look.firstStyle);
  made.first = add(new CButtonResource(1, look.firstLabel, &firstStyles));
  made.first->aspect = kButtonAspect;
  buttonRow->AddChild(made.first, 6);
  buttonRow->AddChild(spacer(), 1);
  StyleSet secondStyles = ButtonStyles(look.secondStyle);
  made.second = add(new CButtonResource(2, look.secondLabel, &secondStyles));
  made.second->aspect = kButtonAspect;
  buttonRow->AddChild(made.second, 6);

  // The rectangle starts as zeros, so a failed GetClientRect gives an empty layout rather than
  // random numbers. A later change of the window's size needs another SetRect on the returned
  // root.
  RECT client = {0, 0, 0, 0};
  GetClientRect(view.hwnd, &client);
  root->SetRect(client.left, client.top, client.right, client.bottom);
  return made;
}

}  // namespace ferncrest
