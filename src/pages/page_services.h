// What the pages and dialogs need from outside the window: the logger, the
// package's installation size, volume space, the shell and the modal system
// boxes. The program passes System(); tests pass their own, so a page can be
// driven without the platform library, the gateway or a blocking modal box.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ferncrest {

class ILoggerServer;
class IDownloader;
class ISetupRunner;

enum class FolderChoice { kCancelled, kPicked, kNoPath };

struct PageServices {
  ILoggerServer* logger = nullptr;
  // The package's installation size as announced (Part of the package
  // information); RequiredInstallBytes turns it into the bytes to check.
  std::function<int64_t()> installationSize;
  // Bytes free to the user on the volume holding the path (0 for anything
  // but fixed and removable drives).
  std::function<uint64_t(const std::wstring& path)> freeSpace;
  // Opens an address with the shell ("open", SW_SHOWNORMAL); the result is
  // not looked at.
  std::function<void(const std::wstring& address)> openAddress;
  // Starts the installed product ("open", SW_SHOWNORMAL).
  std::function<void(const std::wstring& program)> startProgram;
  // The shell's folder browser owned by OWNER with TITLE; PATH receives the
  // folder when one with a file-system path was picked.
  std::function<FolderChoice(HWND owner, const std::wstring& title, std::wstring& path)> browseForFolder;
  // A modal MB_OK box owned by OWNER.
  std::function<void(HWND owner, const std::wstring& text, const std::wstring& caption)> messageBox;

  // The package's downloader; null when it cannot be made.
  std::function<IDownloader*()> createDownloader;
  // One run of the setup program (reports its start and failure itself).
  std::function<std::unique_ptr<ISetupRunner>()> createSetupRunner;
  // Starts the setup program shown, without switches, for the user to run;
  // true when it started.
  std::function<bool(const std::wstring& package)> startManualInstall;
  // Where the progress page's banner asks for its animation; empty: the
  // fallback picture only.
  std::string bannerHost;

  // The program's own: CLoggerServer, CPkgInfo, FreeSpace, ShellExecuteW,
  // SHBrowseForFolderW, MessageBoxW, CreateDownloader,
  // SetupRun, StartManualInstall, the gateway.
  static PageServices System();
};

}  // namespace ferncrest
