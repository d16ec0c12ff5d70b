#include "page_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include "pages/dialog_window.h"
#include "pages/page_messages.h"
#include "support/null_logger.h"
#include "support/test_support.h"
#include "ui/resource_manager.h"

namespace ferncrest::testing {

namespace {

class SkinEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<ScratchDir>();
    SkinPlace place;
    place.resourceModule = GetModuleHandleW(nullptr);
    place.cacheFolder = folder_->path();
    skin_ = CreateResourceManager(place, &logger_);
    ASSERT_NE(skin_, nullptr) << "the skin could not be loaded";
  }
  void TearDown() override {
    if (skin_) skin_->Release();
    skin_ = nullptr;
    folder_.reset();
  }
  IResourceMgr* skin() const { return skin_; }

 private:
  NullLogger logger_;
  std::unique_ptr<ScratchDir> folder_;
  IResourceMgr* skin_ = nullptr;
};

SkinEnvironment* const g_skin =
    static_cast<SkinEnvironment*>(::testing::AddGlobalTestEnvironment(new SkinEnvironment));

bool g_quit = false;

}  // namespace

IResourceMgr* Skin() { return g_skin->skin(); }

PageHost::PageHost(uint32_t width, uint32_t height) : IBaseWindow(width, height, nullptr, L"FerncrestPagesTestWnd") {}

PageHost::~PageHost() {
  delete view;
  view = nullptr;
  if (hwnd && IsWindow(hwnd)) {
    RemovePropW(hwnd, kWindowObjectProperty);
    ShowWindow(hwnd, SW_HIDE);
    DestroyWindow(hwnd);
  }
}

LRESULT PageHost::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 0;
  if (message == WM_SHOW_PAGE) {
    shownPages.push_back(wParam);
    return 0;
  }
  if (message == WM_PAINT) InterlockedIncrement(&paints);
  if (view) return view->HandleMessage(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

PageServices FakeWorld::Services(ILoggerServer* logger) {
  PageServices services;
  services.logger = logger;
  services.installationSize = [this] { return installationSize; };
  services.freeSpace = [this](const std::wstring& path) {
    if (!path.empty()) {
      auto it = freeByDrive.find(static_cast<wchar_t>(towupper(path[0])));
      if (it != freeByDrive.end()) return it->second;
    }
    return freeBytes;
  };
  services.openAddress = [this](const std::wstring& address) { opened.push_back(address); };
  services.startProgram = [this](const std::wstring& program) { started.push_back(program); };
  services.browseForFolder = [this](HWND, const std::wstring& title, std::wstring& path) {
    browseTitles.push_back(title);
    if (browseAnswer == FolderChoice::kPicked) path = browsePath;
    return browseAnswer;
  };
  services.messageBox = [this](HWND, const std::wstring& text, const std::wstring& caption) {
    boxes.emplace_back(text, caption);
  };
  return services;
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        g_quit = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start >= ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

bool TakeQuit() {
  PumpUntil([] { return true; }, 0);
  const bool seen = g_quit;
  g_quit = false;
  return seen;
}

int IndexOf(const IBaseView& view, int32_t id, int32_t type) {
  for (size_t i = 0; i < view.elements.size(); ++i) {
    if (view.elements[i]->id == id && view.elements[i]->type == type) return static_cast<int>(i);
  }
  return -1;
}

int IndexOf(const IBaseView& view, const IBaseResource* element) {
  for (size_t i = 0; i < view.elements.size(); ++i) {
    if (view.elements[i] == element) return static_cast<int>(i);
  }
  return -1;
}

IBaseView* DialogViewOf(HWND dialog) {
  auto* window = static_cast<IBaseWindow*>(GetPropW(dialog, kWindowObjectProperty));
  auto* owner = dynamic_cast<CDialogWindow*>(window);
  return owner ? owner->view : nullptr;
}

bool ClickDialogButton(HWND dialog, int32_t id) {
  IBaseView* view = DialogViewOf(dialog);
  const int index = view ? IndexOf(*view, id, kElementButton) : -1;
  return index >= 0 && PostMessageW(dialog, WM_ELEMENT_CLICK, static_cast<WPARAM>(index), 0);
}

int CountWindows(const wchar_t* className) {
  int count = 0;
  HWND found = nullptr;
  while ((found = FindWindowExW(nullptr, found, className, nullptr)) != nullptr) ++count;
  return count;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= ms) return false;
    Sleep(10);
  }
  return true;
}

DialogDriver::DialogDriver(const wchar_t* className, std::function<void(HWND)> step)
    : className_(className), step_(std::move(step)) {
  thread_ = CreateThread(nullptr, 0, &DialogDriver::Run, this, 0, nullptr);
}

DialogDriver::~DialogDriver() {
  Join();
  if (thread_) CloseHandle(thread_);
}

bool DialogDriver::Join(DWORD ms) { return !thread_ || WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }

DWORD WINAPI DialogDriver::Run(void* self) {
  auto* driver = static_cast<DialogDriver*>(self);
  HWND dialog = nullptr;
  WaitFor(
      [&] {
        dialog = FindWindowW(driver->className_.c_str(), nullptr);
        return dialog && IsWindowVisible(dialog);
      },
      5000);
  if (!dialog || !IsWindowVisible(dialog)) return 0;
  driver->found_ = dialog;
  if (driver->step_) driver->step_(dialog);
  // The dialog must end, or the test thread would stay in its loop.
  if (!WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 3000)) {
    InterlockedExchange(&driver->rescued_, 1);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (!WaitFor([&] { return !IsWindow(dialog); }, 2000)) PostMessageW(dialog, WM_QUIT, 0, 0);
  }
  return 0;
}

}  // namespace ferncrest::testing
