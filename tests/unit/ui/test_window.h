// A real window and view for the suite's window tests: the view forwards the
// mouse and paint messages to the toolkit's common handlers and records the
// clicks it receives.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/base_view.h"
#include "ui/base_window.h"

namespace ferncrest::testing {

class TestView : public IBaseView {
 public:
  TestView(HWND host, bool dialog) : IBaseView(host, nullptr), dialog_(dialog) {}

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Exposed for the tests.
  using IBaseView::UpdateButtonStates;

  std::vector<std::pair<WPARAM, LPARAM>> clicks;
  int paints = 0;

 private:
  bool dialog_;
};

class TestWindow : public IBaseWindow {
 public:
  // A page window (no parent) or a dialog (with one).
  TestWindow(uint32_t width, uint32_t height, HWND parent = nullptr,
             const std::wstring& className = L"FerncrestUiTestWnd");
  // Destroys the window too (the toolkit's base does not).
  ~TestWindow() override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  TestView* view = nullptr;  // owned
};

// Dispatches this thread's messages until DONE holds or MS pass; whether DONE
// held.
bool PumpUntil(const std::function<bool()>& done, DWORD ms);
// Dispatches whatever is queued now.
void PumpPending();

}  // namespace ferncrest::testing
