// gallery: draws element compositions with the windows' own drawing code into
// PNG files, one per composition, so their looks can be checked by eye.
//   gallery OUTDIR [SCALE]      SCALE is the UI scale (default 1)
// Exit code 0 when every file was written, 1 otherwise, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/network_settings.h"
#include "platform/null_logger.h"
#include "pages/begin_view.h"
#include "pages/custome_view.h"
#include "pages/finished_view.h"
#include "pages/progress_view.h"
#include "pages/reminder_view.h"
#include "pages/warn_window.h"
#include "ui/base_window.h"
#include "png_writer.h"
#include "ui/button_resource.h"
#include "ui/edit_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/gdi_objects.h"
#include "ui/gdiplus_session.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/progress_resource.h"
#include "ui/resource_manager.h"
#include "ui/text_resource.h"
#include "ui/ui_scale.h"
#include "util/folders.h"
#include "util/system_dll_loading.h"

namespace ferncrest {
namespace {

double g_scale = 1.0;
int S(double design) { return static_cast<int>(design * g_scale + 0.5); }

using Elements = std::vector<std::unique_ptr<IBaseResource>>;

template <class T>
T* Put(Elements& list, T* element, double l, double t, double r, double b) {
  element->SetRect(S(l), S(t), S(r), S(b));
  list.emplace_back(element);
  return element;
}

CImageResource* Backdrop(Elements& list, double w, double h, uint32_t color = 0xFFFFFFFF) {
  StyleSet set;
  set[kStateNormal].backColor = color;
  return Put(list, new CImageResource(0, &set), 0, 0, w, h);
}

CTextResource* Caption(Elements& list, const std::wstring& text, double l, double t, double r, double b) {
  StyleSet set;
  set[kStateNormal].backColor = 0x00FFFFFF;
  set[kStateNormal].textColor = 0xFF999999;
  set[kStateNormal].fontSize = 12;
  set[kStateNormal].hAlign = kAlignCentre;
  return Put(list, new CTextResource(0, &set, text), l, t, r, b);
}

const wchar_t* const kStateNames[4] = {L"正常", L"悬停", L"按下", L"禁用"};

void Buttons(Elements& list, IResourceMgr& skin) {
  Backdrop(list, 480, 250);
  for (int s = 0; s < 4; ++s) {
    const double x = 20 + s * 115;
    Caption(list, kStateNames[s], x, 8, x + 100, 26);
    auto* install = Put(list, new CButtonResource(1, L"立即安装"), x, 34, x + 100, 70);
    install->state = s;

    StyleSet link;
    const uint32_t linkColors[4] = {0xFF4D4D4D, 0xFF4197FF, 0xFF1873DE, 0xFFB3B3B3};
    for (int i = 0; i < 4; ++i) {
      link[i].textColor = linkColors[i];
      link[i].fontSize = 14;
      link[i].hAlign = kAlignNear;
    }
    auto* custom = new CButtonResource(2, L"自定义安装", &link);
    custom->SetStateImage(kStateNormal, skin.GetImage(L"main_word_custom_normal.png"));
    custom->SetStateImage(kStateHover, skin.GetImage(L"main_word_custom_hover.png"));
    custom->SetStateImage(kStatePressed, skin.GetImage(L"main_word_custom_press.png"));
    custom->SetStateImage(kStateDisabled, skin.GetImage(L"main_word_custom_normal.png"));
    // Placed while normal, as a view does, then shown in the column's state
    // (a disabled button keeps the icon place it had).
    Put(list, custom, x, 90, x + 100, 110);
    custom->state = s;
    custom->SetRect(S(x), S(90), S(x + 100), S(110));

    StyleSet back = link;
    auto* backButton = new CButtonResource(3, L"返回", &back);
    backButton->SetStateImage(kStateNormal, skin.GetImage(L"custom_btn_back_normal.png"));
    backButton->SetStateImage(kStateHover, skin.GetImage(L"custom_btn_back_hover.png"));
    backButton->SetStateImage(kStatePressed, skin.GetImage(L"custom_btn_back_press.png"));
    Put(list, backButton, x, 130, x + 70, 150);
    backButton->state = s;
    backButton->SetRect(S(x), S(130), S(x + 70), S(150));

    StyleSet plain;
    for (int i = 0; i < 4; ++i) plain[i].backColor = 0x00FFFFFF;
    auto* close = new CButtonResource(4, L"", &plain);
    close->SetStateImage(kStateNormal, skin.GetImage(L"global_btn_close_normal.png"));
    close->SetStateImage(kStateHover, skin.GetImage(L"global_btn_close_hover.png"));
    close->SetStateImage(kStatePressed, skin.GetImage(L"global_btn_close_hover.png"));
    Put(list, close, x + 42, 170, x + 58, 186);
    close->state = s;
    close->SetRect(S(x + 42), S(170), S(x + 58), S(186));

    StyleSet outline;
    for (int i = 0; i < 4; ++i) {
      outline[i].backColor = 0xFFFFFFFF;
      outline[i].borderWidth = 1;
      outline[i].cornerRadius = 4;
      outline[i].borderColor = linkColors[i];
      outline[i].textColor = linkColors[i];
      outline[i].hAlign = kAlignCentre;
      outline[i].fontSize = 14;
    }
    auto* cancel = Put(list, new CButtonResource(5, L"取消", &outline), x, 204, x + 100, 236);
    cancel->state = s;
  }
}

void Checkboxes(Elements& list, IResourceMgr& skin) {
  Backdrop(list, 380, 150);
  struct Row {
    int32_t checked;
    ElementState state;
    const wchar_t* note;
  };
  const Row rows[] = {{1, kStateNormal, L"勾选"}, {0, kStateNormal, L"未勾选"}, {1, kStateHover, L"勾选 悬停"},
                      {0, kStatePressed, L"未勾选 按下"}};
  for (int i = 0; i < 4; ++i) {
    const double y = 14 + i * 32;
    StyleSet set;
    const uint32_t colors[3] = {0xFF4D4D4D, 0xFF4197FF, 0xFF1873DE};
    for (int s = 0; s < 4; ++s) {
      set[s].textColor = colors[s < 3 ? s : 0];
      set[s].backColor = 0x00FFFFFF;
      set[s].borderColor = 0x00FFFFFF;
      set[s].fontSize = 13;
    }
    auto* box = new CCheckboxResource(6, &set, L"同意并参加用户体验改善计划", skin.GetImage(L"main_checkbox_select.png"),
                                      skin.GetImage(L"main_checkbox_deselect.png"));
    box->state = rows[i].state;
    Put(list, box, 20, y, 280, y + 18);
    box->SetChecked(rows[i].checked);
    Caption(list, rows[i].note, 280, y, 370, y + 18)->styles[kStateNormal].hAlign = kAlignFar;
  }
}

void Progress(Elements& list, IResourceMgr&) {
  Backdrop(list, 380, 130);
  const uint32_t values[3] = {0, 37, 100};
  for (int i = 0; i < 3; ++i) {
    const double y = 20 + i * 36;
    auto* bar = Put(list, new CProgressResource(), 20, y, 300, y + 8);
    bar->SetPercent(values[i]);
    StyleSet label;
    label[kStateNormal].backColor = 0x00FFFFFF;
    label[kStateNormal].textColor = 0xFF4D4D4D;
    label[kStateNormal].fontSize = 13;
    label[kStateNormal].hAlign = kAlignFar;
    Put(list, new CTextResource(7, &label, std::to_wstring(values[i]) + L"%"), 300, y - 6, 360, y + 14);
  }
}

void Texts(Elements& list, IResourceMgr&) {
  Backdrop(list, 380, 230, 0xFFF9F9F9);
  StyleSet title;
  title[kStateNormal].backColor = 0x00FFFFFF;
  title[kStateNormal].fontSize = 18;
  title[kStateNormal].bold = 1;
  title[kStateNormal].textColor = 0xFF1A1A1A;
  title[kStateNormal].hAlign = kAlignCentre;
  Put(list, new CTextResource(1, &title, L"Ferncrest 数据恢复"), 20, 12, 360, 40);
  StyleSet card;
  card[kStateNormal].backColor = 0xFFFFFFFF;
  card[kStateNormal].borderWidth = 1;
  card[kStateNormal].borderColor = 0xFFE5E5E5;
  card[kStateNormal].cornerRadius = 4;
  Put(list, new CImageResource(0, &card), 20, 48, 360, 130);
  StyleSet body;
  body[kStateNormal].backColor = 0x00FFFFFF;
  body[kStateNormal].fontSize = 13;
  body[kStateNormal].textColor = 0xFF4D4D4D;
  body[kStateNormal].vAlign = kAlignNear;
  Put(list, new CTextResource(2, &body,
                              L"安装程序正在下载最新版本的 Ferncrest，下载完成后将自动安装到您选择的"
                              L"目录。请保持网络连接，安装过程通常只需要一两分钟。"),
      30, 56, 350, 124);
  StyleSet link;
  link[kStateNormal].backColor = 0x00FFFFFF;
  link[kStateNormal].fontSize = 13;
  link[kStateNormal].underline = 1;
  link[kStateNormal].textColor = 0xFF4197FF;
  Put(list, new CTextResource(3, &link, L"《用户许可协议》"), 20, 140, 200, 160);
  StyleSet aside = link;
  aside[kStateNormal].underline = 0;
  aside[kStateNormal].textColor = 0xFF999999;
  aside[kStateNormal].hAlign = kAlignFar;
  Put(list, new CTextResource(4, &aside, L"所需空间 25.8 MB"), 200, 140, 360, 160);
  StyleSet warn = aside;
  warn[kStateNormal].textColor = 0xFFFF4D4F;
  warn[kStateNormal].hAlign = kAlignNear;
  Put(list, new CTextResource(5, &warn, L"磁盘空间不足，请选择其他安装目录后再试一次，或者清理磁盘"), 20, 170, 160, 220);
}

void Dialog(Elements& list, IResourceMgr& skin) {
  // Nothing under the background: its corners must stay fully transparent.
  StyleSet back;
  back[kStateNormal].backColor = 0xFFFFFFFF;
  back[kStateNormal].cornerRadius = 4;
  back[kStateNormal].borderWidth = 1;
  back[kStateNormal].borderColor = 0xFFE0E0E0;
  Put(list, new CImageResource(1, &back), 0, 0, 400, 200);
  StyleSet plain;
  for (int i = 0; i < 4; ++i) plain[i].backColor = 0x00FFFFFF;
  auto* close = new CButtonResource(2, L"", &plain);
  close->SetStateImage(kStateNormal, skin.GetImage(L"global_btn_close_normal.png"));
  Put(list, close, 372, 12, 388, 28);
  auto* icon = new CImageResource(3, nullptr);
  icon->SetImage(skin.GetImage(L"error_icon.png"));
  Put(list, icon, 40, 50, 70, 80);
  StyleSet message;
  message[kStateNormal].backColor = 0x00FFFFFF;
  message[kStateNormal].fontSize = 14;
  message[kStateNormal].textColor = 0xFF4D4D4D;
  message[kStateNormal].vAlign = kAlignNear;
  Put(list, new CTextResource(4, &message, L"网络连接失败，请检查网络后点击“重试”继续下载安装。"), 86, 50, 360, 110);
  Put(list, new CButtonResource(5, L"重试"), 180, 146, 270, 176);
  StyleSet outline;
  for (int i = 0; i < 4; ++i) {
    outline[i].backColor = 0xFFFFFFFF;
    outline[i].borderWidth = 1;
    outline[i].cornerRadius = 2;
    outline[i].borderColor = 0xFFC8C8C8;
    outline[i].textColor = 0xFF4D4D4D;
    outline[i].hAlign = kAlignCentre;
  }
  Put(list, new CButtonResource(6, L"取消", &outline), 284, 146, 374, 176);
}

void Pictures(Elements& list, IResourceMgr& skin) {
  Backdrop(list, 380, 170);
  StyleSet frame;
  frame[kStateNormal].backColor = 0xFFF0F0F0;
  auto* box = Put(list, new CImageResource(0, &frame), 10, 10, 250, 160);
  (void)box;
  auto* banner = new CImageResource(1, nullptr);
  banner->aspect = 2.0;
  banner->SetImage(skin.GetImage(L"install_banner.png"));
  Put(list, banner, 10, 10, 250, 160);  // 2:1 inside a wider-than-high box
  auto* logo = new CImageResource(2, nullptr, kElementHitImage);
  logo->outsetX = logo->outsetY = -10;
  logo->SetImage(skin.GetImage(L"logo.png"));
  Put(list, logo, 260, 10, 370, 120);
  Caption(list, L"比例 2:1 / 内缩 10", 10, 140, 370, 160)->styles[kStateNormal].hAlign = kAlignFar;
}

struct Composition {
  const wchar_t* name;
  double width, height;
  void (*build)(Elements&, IResourceMgr&);
};

const Composition kCompositions[] = {
    {L"buttons", 480, 250, Buttons},  {L"checkbox", 380, 150, Checkboxes}, {L"progress", 380, 130, Progress},
    {L"text", 380, 230, Texts},       {L"dialog", 400, 200, Dialog},       {L"pictures", 380, 170, Pictures},
};

bool Render(const Composition& c, IResourceMgr& skin, const std::wstring& folder) {
  const int w = S(c.width), h = S(c.height);
  MemoryDC dc(nullptr);
  void* bits = nullptr;
  GdiObject<HBITMAP> dib(CreateArgbSection(dc.get(), w, h, true, &bits));
  if (!dc.get() || !dib.get()) return false;
  const std::wstring path = folder + L"\\gallery_" + c.name + L".png";
  bool ok;
  {
    SelectedObject selected(dc.get(), dib.get());
    Elements list;
    c.build(list, skin);
    for (auto& element : list) element->Draw(dc.get());
    GdiFlush();
    ok = SavePremultipliedPng(static_cast<const uint32_t*>(bits), w, h, path);
  }
  fwprintf(ok ? stdout : stderr, L"%ls %ls %dx%d\n", ok ? L"wrote" : L"failed", path.c_str(), w, h);
  return ok;
}

// A hidden window of the page's size for a real view, drawn like the
// layered dialogs are (so the edit control, a child window, is not in it).
class GalleryWindow : public IBaseWindow {
 public:
  // Sized for the gallery's scale, not the display's.
  GalleryWindow(uint32_t w, uint32_t h, HWND parent, const wchar_t* cls) : IBaseWindow(w, h, parent, cls) {
    SetWindowPos(hwnd, nullptr, 0, 0, S(w), S(h), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~GalleryWindow() override {
    delete view;
    if (hwnd) DestroyWindow(hwnd);
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  IBaseView* view = nullptr;
};

bool RenderView(const wchar_t* name, IBaseView& view, const std::wstring& folder) {
  RECT client;
  GetClientRect(view.hwnd, &client);
  const int w = client.right, h = client.bottom;
  MemoryDC dc(nullptr);
  void* bits = nullptr;
  GdiObject<HBITMAP> dib(CreateArgbSection(dc.get(), w, h, true, &bits));
  if (!dc.get() || !dib.get()) return false;
  const std::wstring path = folder + L"\\page_" + name + L".png";
  bool ok;
  {
    SelectedObject selected(dc.get(), dib.get());
    for (IBaseResource* element : view.elements) {
      if (element->type != kElementEdit) element->Draw(dc.get());
    }
    GdiFlush();
    ok = SavePremultipliedPng(static_cast<const uint32_t*>(bits), w, h, path);
  }
  fwprintf(ok ? stdout : stderr, L"%ls %ls %dx%d\n", ok ? L"wrote" : L"failed", path.c_str(), w, h);
  for (size_t i = 0; i < view.elements.size(); ++i) {
    const IBaseResource* e = view.elements[i];
    fwprintf(stdout, L"  %ls #%zu type %d id %d (%ld,%ld,%ld,%ld)%ls\n", name, i, e->type, e->id, e->rect.left,
             e->rect.top, e->rect.right, e->rect.bottom, e->visible ? L"" : L" hidden");
  }
  return ok;
}

bool RenderPages(IResourceMgr& skin, ILoggerServer& logger, const std::wstring& folder) {
  PageServices services;
  services.logger = &logger;
  services.installationSize = [] { return int64_t{27058176}; };
  services.freeSpace = [](const std::wstring&) { return uint64_t{50} << 30; };
  bool ok = true;
  GalleryWindow main(600, 400, nullptr, L"FerncrestGalleryPage");
  SetUiScale(g_scale);
  {
    CBeginView welcome(main.hwnd, &skin, services);
    ok = RenderView(L"welcome", welcome, folder) && ok;
  }
  {
    CCustomeView custom(main.hwnd, &skin, services);
    custom.SetPath(L"C:\\Program Files");
    ok = RenderView(L"custom", custom, folder) && ok;
    DestroyWindow(custom.edit()->editWindow);
  }
  {
    GalleryWindow dialog(400, 200, main.hwnd, kWelcomeConfirmClass);
    SetUiScale(g_scale);
    WarnView inDialog(dialog.hwnd, &skin, &logger);
    ok = RenderView(L"cancel_dialog", inDialog, folder) && ok;
  }
  {
    // Made only: without a downloader nothing starts, and without a banner
    // host the banner keeps its fallback picture.
    CProgressView progress(main.hwnd, &skin, services);
    ok = RenderView(L"progress", progress, folder) && ok;
  }
  {
    CFinishedView finished(main.hwnd, &skin, services);
    ok = RenderView(L"finished", finished, folder) && ok;
  }
  GalleryWindow reminderWindow(400, 200, nullptr, L"FerncrestGalleryReminder");
  SetUiScale(g_scale);
  CReminderView reminder(reminderWindow.hwnd, &skin, services);
  ok = RenderView(L"reminder", reminder, folder) && ok;
  return ok;
}

}  // namespace
}  // namespace ferncrest

int wmain(int argc, wchar_t** argv) {
  using namespace ferncrest;
  RestrictDllSearchToSystem();
  if (argc < 2 || argc > 3) {
    fwprintf(stderr, L"usage: gallery OUTDIR [SCALE]\n");
    return 2;
  }
  if (argc == 3) {
    g_scale = wcstod(argv[2], nullptr);
    if (!(g_scale >= 1.0 && g_scale <= 4.0)) {
      fwprintf(stderr, L"SCALE must be between 1 and 4\n");
      return 2;
    }
  }
  CreateDirectoryW(argv[1], nullptr);
  GdiplusSession gdiplus;
  if (!gdiplus.ok()) return 1;
  // Nothing drawn here is reported: the platform library stays unloaded.
  NullLogger silent;
  NetworkSettingsScope settings(&silent);
  SetUiScale(g_scale);
  bool ok = true;
  // The installer's own skin, unpacked from this program's resources into a
  // run folder, as the installer does at start-up.
  CreateRunTempFolder();
  IResourceMgr* skin = CreateResourceManager(DefaultSkinPlace(), &silent);
  if (!skin) {
    fwprintf(stderr, L"the skin could not be loaded\n");
    RemoveRunTempFolder();
    return 1;
  }
  for (const auto& c : kCompositions) ok = Render(c, *skin, argv[1]) && ok;
  ok = RenderPages(*skin, silent, argv[1]) && ok;
  skin->Release();
  RemoveRunTempFolder();
  return ok ? 0 : 1;
}
