// MainWindow: the installer's one top-level window and the controller of the
// installation. It owns the pages and shows one at a time; a page asks for
// another by posting WM_SHOW_PAGE, and the window does the work of the
// transition (install folder, space check, join plan, starting the
// installation) before it makes the new page current.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/installer_services.h"
#include "ui/base_window.h"

namespace ferncrest {

class IBaseView;
class CReminderView;
class CBeginView;
class CCustomeView;
class CWRReportThread;
class IFinishedPage;

class MainWindow : public IBaseWindow {
 public:
  // Creates the (hidden) window, decides the install folder and the first
  // page. Throws a constant text (const char*) after telling the user by a
  // box: "Create ResMgr error" without the skin, "Get DefaultPath error"
  // without a volume with room; "create window error" without a window.
  explicit MainWindow(InstallerServices services = InstallerServices::System());
  // Releases the pages and the skin; the window itself stays to the caller.
  ~MainWindow() override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // True when PAGE is (now, or already was) the current page; false for an
  // index outside 0-4, when the installation is refused for lack of space, or
  // when the page cannot be made.
  bool ShowPage(int page);

  int currentPage() const { return currentPage_; }
  const std::wstring& installPath() const { return installPath_; }
  IBaseView* currentView() const { return currentView_; }

 private:
  bool HasRoom(const std::wstring& path) const;
  void ChooseInstallPath();
  int FirstPage();
  // Entering the finished page: the handover, the product's path read again,
  // the attribution report, and the welcome address opened next.
  void CompleteInstallation(IFinishedPage* finished);
  void OpenWelcome();

  InstallerServices services_;
  std::wstring installPath_;
  std::wstring welcomeUrl_;
  int currentPage_ = -1;
  IBaseView* currentView_ = nullptr;
  std::vector<std::unique_ptr<IBaseView>> views_;
  std::unique_ptr<IResourceMgr, void (*)(IResourceMgr*)> resources_;
  std::wstring installedExePath_;
  std::unique_ptr<CWRReportThread> reportThread_;
  bool completed_ = false;
  // Typed views of the pages whose state the transitions read and set.
  CReminderView* reminder_ = nullptr;
  CBeginView* welcome_ = nullptr;
  CCustomeView* custom_ = nullptr;
};

}  // namespace ferncrest
