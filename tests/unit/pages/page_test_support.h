// Shared pieces of the pages suite: the run's skin, a main window that hosts
// one view and notes what it is asked, a fake outside world for the pages'
// services, bounded message pumps, and a helper thread that acts on a dialog
// while the test thread sits in the dialog's nested loop.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pages/page_services.h"
#include "ui/base_view.h"
#include "ui/base_window.h"

namespace ferncrest::testing {

// The installer's skin, unpacked from this program's resources once per run.
IResourceMgr* Skin();

// A main window (no parent) of the design size that gives its messages to
// VIEW, answers WM_ERASEBKGND with 0, and notes WM_SHOW_PAGE and WM_PAINT.
class PageHost : public IBaseWindow {
 public:
  explicit PageHost(uint32_t width = 600, uint32_t height = 400);
  // Deletes the view, then destroys the window.
  ~PageHost() override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  IBaseView* view = nullptr;  // owned
  std::vector<WPARAM> shownPages;
  volatile LONG paints = 0;
};

// What the pages reach outside the window, played by the test.
struct FakeWorld {
  int64_t installationSize = 100 * 1024 * 1024;
  uint64_t freeBytes = 50ull * 1024 * 1024 * 1024;
  std::map<wchar_t, uint64_t> freeByDrive;  // overrides freeBytes per drive letter
  std::vector<std::wstring> opened;   // addresses
  std::vector<std::wstring> started;  // programs
  FolderChoice browseAnswer = FolderChoice::kCancelled;
  std::wstring browsePath;
  std::vector<std::wstring> browseTitles;
  std::vector<std::pair<std::wstring, std::wstring>> boxes;  // text, caption

  PageServices Services(ILoggerServer* logger);
};

// Dispatches this thread's messages until DONE holds or MS pass; whether DONE
// held. A WM_QUIT met on the way is noted (see TakeQuit), not re-posted.
bool PumpUntil(const std::function<bool()>& done, DWORD ms);
void PumpFor(DWORD ms);
// Whether a WM_QUIT was pumped (or is queued now) since the last call.
bool TakeQuit();

// The index of the first element of VIEW with ID and TYPE, or -1.
int IndexOf(const IBaseView& view, int32_t id, int32_t type);
int IndexOf(const IBaseView& view, const IBaseResource* element);
// The view of a dialog window found by its handle (the toolkit's property).
IBaseView* DialogViewOf(HWND dialog);
// Posts the click of the button with ID to the dialog.
bool ClickDialogButton(HWND dialog, int32_t id);
// Top-level windows of CLASS_NAME on this desktop.
int CountWindows(const wchar_t* className);

// A helper thread that waits (at most 5 s) for a visible window of
// CLASS_NAME, runs STEP with it, and makes sure the dialog ends: a dialog
// still there 3 s later gets WM_CLOSE, then WM_QUIT (noted as a rescue, so
// the test fails instead of hanging).
class DialogDriver {
 public:
  DialogDriver(const wchar_t* className, std::function<void(HWND)> step);
  // Joins the thread (bounded).
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  bool found() const { return found_ != nullptr; }
  HWND dialog() const { return found_; }
  bool rescued() const { return rescued_ != 0; }
  // Waits for the thread (at most MS).
  bool Join(DWORD ms = 10000);

 private:
  static DWORD WINAPI Run(void* self);
  std::wstring className_;
  std::function<void(HWND)> step_;
  HANDLE thread_ = nullptr;
  volatile HWND found_ = nullptr;
  volatile LONG rescued_ = 0;
};

// Waits on the calling (helper) thread until DONE holds, at most MS.
bool WaitFor(const std::function<bool()>& done, DWORD ms);

}  // namespace ferncrest::testing
