// The dialogs over the progress page after a failure: the network error
// dialog that offers a retry, and the two last offers once retrying has
// failed too often: downloading the package by hand in the browser, or
// running the downloaded setup program by hand.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "pages/dialog_template.h"
#include "pages/dialog_view.h"
#include "pages/dialog_window.h"
#include "pages/page_services.h"

namespace ferncrest {

extern const wchar_t kErrorDialogClass[];           // "ProgressChildCloseWnd"
extern const wchar_t kDownloadReminderClass[];      // "ProgressDReminderWnd"
extern const wchar_t kInstallReminderClass[];       // "ProgressIReminderWnd"

// "立即重试" posts WM_RETRY_CHOSEN to the dialog; "稍后重试" declines.
class ErrorView : public CDialogView {
 public:
  ErrorView(HWND host, IResourceMgr* skin, ILoggerServer* logger);
  // 1: the download failed; 2: the installation failed.
  int32_t mode = 1;
  DialogElements parts;

 protected:
  void OnClick(IBaseResource& element) override;

 private:
  ILoggerServer* logger_;
};

class ErrorWindow : public CDialogWindow {
 public:
  // Throws "create window error" when the window cannot be made.
  ErrorWindow(HWND mainWindow, IResourceMgr* skin, ILoggerServer* logger);
  ErrorView* errorView() const { return static_cast<ErrorView*>(view); }
};

// "确认" opens the package's download address in the browser.
class DownloadReminderView : public CDialogView {
 public:
  DownloadReminderView(HWND host, IResourceMgr* skin, const PageServices& services);
  std::string downloadAddress;
  DialogElements parts;

 protected:
  void OnClick(IBaseResource& element) override;

 private:
  PageServices services_;
};

class DownloadReminderWindow : public CDialogWindow {
 public:
  DownloadReminderWindow(HWND mainWindow, IResourceMgr* skin, const PageServices& services);
  DownloadReminderView* reminderView() const { return static_cast<DownloadReminderView*>(view); }
};

// "确认" starts the downloaded setup program for the user to run.
class InstallReminderView : public CDialogView {
 public:
  InstallReminderView(HWND host, IResourceMgr* skin, const PageServices& services);
  std::wstring setupPath;
  DialogElements parts;

 protected:
  void OnClick(IBaseResource& element) override;

 private:
  PageServices services_;
};

class InstallReminderWindow : public CDialogWindow {
 public:
  InstallReminderWindow(HWND mainWindow, IResourceMgr* skin, const PageServices& services);
  InstallReminderView* reminderView() const { return static_cast<InstallReminderView*>(view); }
};

}  // namespace ferncrest
