// The close flow's question, shared by the welcome and custom-install pages:
// asks through the cancel confirmation dialog whether to end the
// installation, and while it is open brings it forward instead of asking
// twice.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest {

class ILoggerServer;
class IResourceMgr;
class WarnWindow;

class CancelConfirmation {
 public:
  enum class Answer {
    kAlreadyOpen,  // the open dialog was brought forward
    kDeclined,     // "取消", the close button, a close from outside, or no dialog
    kConfirmed,    // "确认"
  };

  CancelConfirmation(const wchar_t* className, int32_t mode);

  // Runs the dialog over MAIN_WINDOW in a nested loop until it ends.
  Answer Ask(HWND mainWindow, IResourceMgr* skin, ILoggerServer* logger);

  // The open dialog's window, or null.
  HWND window() const;

 private:
  std::wstring className_;
  int32_t mode_;
  WarnWindow* open_ = nullptr;  // lives on Ask's stack while its loop runs
};

}  // namespace ferncrest
