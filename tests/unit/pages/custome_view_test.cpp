// The custom-install page in a real window: its layout, the folder rules of
// SetPath with the space test, the browser, the edit box and the clicks.
#include "pages/custome_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_test_support.h"
#include "pages/install_flags.h"
#include "pages/warn_window.h"
#include "support/recording_logger.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/edit_resource.h"
#include "ui/text_resource.h"
#include "ui/ui_messages.h"
#include "ui/ui_scale.h"
#include "util/core/size_text.h"

namespace ferncrest {
namespace {

using testing::FakeWorld;
using testing::PageHost;
using testing::RecordingLogger;
using testing::TakeQuit;
using Lines = std::vector<std::string>;

constexpr wchar_t kDefault[] = L"C:\\Program Files\\Velmor\\Ferncrest";

class CustomeViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new PageHost(); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    IsReinstall = 0;
    ShowWindow(host_->hwnd, SW_SHOW);
    view_ = new CCustomeView(host_->hwnd, testing::Skin(), world_.Services(&logger_));
    host_->view = view_;
    host_->shownPages.clear();
    TakeQuit();
  }
  void TearDown() override {
    host_->view = nullptr;
    // The control would otherwise stay on the shared window.
    DestroyWindow(view_->edit()->editWindow);
    delete view_;
    EXPECT_FALSE(TakeQuit());
  }
  void Click(const IBaseResource* element) {
    PostMessageW(host_->hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(testing::IndexOf(*view_, element)), 0);
    testing::PumpFor(50);
  }
  std::wstring EditText() {
    wchar_t text[300] = L"";
    GetWindowTextW(view_->edit()->editWindow, text, 300);
    return text;
  }

  static PageHost* host_;
  RecordingLogger logger_;
  FakeWorld world_;
  CCustomeView* view_ = nullptr;
};

PageHost* CustomeViewTest::host_ = nullptr;

TEST_F(CustomeViewTest, KeyRectanglesAtScaleOne) {
  if (GetUiScale() != 1.0) GTEST_SKIP() << "display factor " << GetUiScale();
  struct Case {
    const char* name;
    const IBaseResource* element;
    RECT rect;
  } const cases[] = {
      {"install", view_->installButton(), {217, 286, 383, 334}}, {"edit", view_->edit(), {126, 132, 515, 164}},
      {"browse", view_->browseButton(), {515, 136, 556, 160}},   {"checkbox", view_->checkbox(), {126, 224, 556, 240}},
      {"back", view_->backButton(), {20, 24, 120, 40}},          {"warning", view_->spaceWarning(), {372, 178, 556, 202}},
  };
  for (const Case& c : cases) EXPECT_TRUE(EqualRect(&c.element->rect, &c.rect)) << c.name;
  RECT control;
  GetWindowRect(view_->edit()->editWindow, &control);
  MapWindowPoints(nullptr, host_->hwnd, reinterpret_cast<POINT*>(&control), 2);
  const RECT expected = {126, 132, 515, 164};
  EXPECT_TRUE(EqualRect(&control, &expected)) << "the edit control follows its element";
}

TEST_F(CustomeViewTest, ReportsItsDisplayAtConstruction) {
  EXPECT_EQ(logger_.Lines(), (Lines{"vInstallPage is_reinstall=false windows_name=自定义安装"}));
}

TEST_F(CustomeViewTest, SetPathTakesValidFoldersAndAppendsTheProductFolder) {
  constexpr wchar_t kUntouched[] = L"typed over";
  struct Step {
    const wchar_t* input;
    bool keepAsIs;
    const wchar_t* path;   // afterwards
    const wchar_t* shown;  // in the edit box, which held kUntouched before
  } const steps[] = {
      {kDefault, false, kDefault, kDefault},  // holds the product folder already
      {L"C:\\Pro*gram", false, kDefault, kDefault},  // invalid: the old text comes back
      {kDefault, false, kDefault, kUntouched},          // unchanged: nothing happens
      {L"C:\\", false, L"C:\\Velmor\\Ferncrest", nullptr},
      {L"D:\\Games", false, L"D:\\Games\\Velmor\\Ferncrest", nullptr},
      {L"D:\\Games\\Velmor\\Ferncrest\\Data", false, L"D:\\Games\\Velmor\\Ferncrest\\Data", nullptr},
      {L"E:\\Installed", true, L"E:\\Installed", nullptr},  // as is, once
      {L"E:\\Other", false, L"E:\\Other\\Velmor\\Ferncrest", nullptr},
      // "As is" for a call that changes nothing (same or invalid path) is
      // used up by that call: the next folder gets the product folder.
      {L"E:\\Other\\Velmor\\Ferncrest", true, L"E:\\Other\\Velmor\\Ferncrest", kUntouched},
      {L"D:\\Games", false, L"D:\\Games\\Velmor\\Ferncrest", nullptr},
      {L"bad", true, L"D:\\Games\\Velmor\\Ferncrest", nullptr},
      {L"F:\\Next", false, L"F:\\Next\\Velmor\\Ferncrest", nullptr},
  };
  for (const Step& s : steps) {
    SetWindowTextW(view_->edit()->editWindow, kUntouched);
    view_->SetPath(s.input, s.keepAsIs);
    const std::string name(s.input, s.input + wcslen(s.input));
    EXPECT_EQ(view_->path(), s.path) << name;
    EXPECT_EQ(EditText(), s.shown ? s.shown : s.path) << name;
  }
}

TEST_F(CustomeViewTest, TheSpaceTestDrivesTheInstallButtonAndWarningAtOnce) {
  world_.installationSize = 1000000;
  world_.freeByDrive[L'E'] = 1000000;  // equal is not enough
  world_.freeByDrive[L'F'] = 1000001;
  struct Step {
    const wchar_t* path;
    bool enough;
  } const steps[] = {{L"E:\\x", false}, {L"F:\\y", true}, {L"E:\\z", false}};
  for (const Step& s : steps) {
    view_->SetPath(s.path);
    EXPECT_EQ(view_->enoughSpace(), s.enough);
    EXPECT_EQ(view_->installButton()->state, s.enough ? kStateNormal : kStateDisabled);
    EXPECT_EQ(view_->spaceWarning()->visible != 0, !s.enough);
    EXPECT_EQ(view_->requiredText()->text, FormatSize(1000000));
    EXPECT_EQ(view_->availableText()->text, FormatSize(static_cast<double>(world_.freeByDrive[s.path[0]])));
  }
  logger_.Forget();
  Click(view_->installButton());  // disabled: nothing
  EXPECT_TRUE(logger_.Lines().empty());
  EXPECT_TRUE(host_->shownPages.empty());
}

TEST_F(CustomeViewTest, ClicksReportAndAct) {
  view_->SetPath(kDefault);
  logger_.Forget();
  Click(view_->checkbox());
  EXPECT_FALSE(view_->joinPlan());
  EXPECT_EQ(view_->checkbox()->GetChecked(), 0);
  Click(view_->checkbox());
  EXPECT_TRUE(view_->joinPlan());
  EXPECT_EQ(view_->checkbox()->GetChecked(), 1);
  EXPECT_TRUE(logger_.Lines().empty()) << "the checkbox reports nothing";

  // Handled at once: the test window keeps showing this page, whose next
  // paint shows the control again.
  SendMessageW(host_->hwnd, WM_ELEMENT_CLICK, static_cast<WPARAM>(testing::IndexOf(*view_, view_->backButton())), 0);
  EXPECT_FALSE(IsWindowVisible(view_->edit()->editWindow));
  testing::PumpFor(50);
  EXPECT_EQ(host_->shownPages, (std::vector<WPARAM>{1}));
  EXPECT_TRUE(logger_.Lines().empty());

  Click(view_->installButton());
  EXPECT_EQ(host_->shownPages, (std::vector<WPARAM>{1, 3}));
  EXPECT_EQ(logger_.Lines(), (Lines{"pConfirmInstall confirm_entrance=开始安装", "action 0002 0005"}));
}

TEST_F(CustomeViewTest, TheFolderBrowserSetsThePathOrExplains) {
  view_->SetPath(kDefault);
  struct Case {
    FolderChoice answer;
    const wchar_t* path;
    size_t boxes;
  } const cases[] = {{FolderChoice::kCancelled, kDefault, 0},
                     {FolderChoice::kNoPath, kDefault, 1},
                     {FolderChoice::kPicked, L"D:\\Data\\Velmor\\Ferncrest", 1}};
  for (const Case& c : cases) {
    world_.browseAnswer = c.answer;
    world_.browsePath = L"D:\\Data";
    Click(view_->browseButton());
    EXPECT_EQ(view_->path(), c.path);
    EXPECT_EQ(world_.boxes.size(), c.boxes);
  }
  EXPECT_EQ(world_.browseTitles, (std::vector<std::wstring>(3, L"安装路径选择：")));
  EXPECT_EQ(world_.boxes[0].first, L"请选择正确的安装路径！");
  EXPECT_EQ(world_.boxes[0].second, L"路径选择错误");
}

TEST_F(CustomeViewTest, ATypedFolderIsTakenWhenTheFocusLeavesBeforeAButtonActs) {
  view_->SetPath(kDefault);
  SetForegroundWindow(host_->hwnd);
  SetFocus(view_->edit()->editWindow);
  ASSERT_EQ(GetFocus(), view_->edit()->editWindow);
  SetWindowTextW(view_->edit()->editWindow, L"D:\\Typed");
  const RECT& r = view_->installButton()->rect;
  SendMessageW(host_->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  EXPECT_EQ(view_->path(), L"D:\\Typed\\Velmor\\Ferncrest");
  EXPECT_EQ(EditText(), L"D:\\Typed\\Velmor\\Ferncrest");
}

TEST_F(CustomeViewTest, CloseConfirmedReportsFromTheCustomPageAndQuits) {
  logger_.Forget();
  testing::DialogDriver driver(kCustomConfirmClass, [](HWND d) { testing::ClickDialogButton(d, 1); });
  PostMessageW(host_->hwnd, WM_CLOSE, 0, 0);
  testing::PumpUntil([&] { return driver.Join(0); }, 8000);
  testing::PumpFor(100);
  EXPECT_FALSE(driver.rescued());
  EXPECT_EQ(logger_.Lines(), (Lines{"action 0006 0001", "pCancelInstall is_reinstall=false windows_name=自定义安装"}));
  EXPECT_TRUE(TakeQuit());
  EXPECT_FALSE(IsWindowVisible(host_->hwnd));
}

}  // namespace
}  // namespace ferncrest
