// Which program opens an address for the user: the browser that started the
// installer, the browser whose download folder holds it, the running default
// browser, the best-ranked running browser, else the shell's own handler.
// Decided over a picture of the machine taken beforehand, so every rule can
// be tested on data. Portable: no Win32 types.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferncrest {

// Rank of a browser executable (lower is preferred; 99 for unknown names).
// Names are matched as case-sensitive substrings, in a fixed order, so
// "360chrome.exe" ranks as itself and not as "chrome.exe".
int BrowserRank(const std::wstring& name);
bool IsKnownBrowser(const std::wstring& name);

// The executable path of a shell command: the quoted first path, or the
// first blank-separated word. False for a command without one.
bool CommandExecutable(const std::wstring& command, std::wstring& path);

struct RunningBrowser {
  uint32_t processId = 0;
  std::wstring exeName;
  bool listed = false;      // found in the system's process information
  bool suspended = false;
  bool startKnown = false;
  int64_t startTime = 0;    // Unix seconds
  std::wstring imagePath;   // empty when it could not be read
};

struct BrowserPicture {
  std::wstring url;
  std::wstring starter;       // image path of the process that started the installer
  std::wstring defaultPath;   // the default browser's executable; empty when unknown
  std::wstring ownImagePath;
  bool fileTimeKnown = false;
  int64_t fileTime = 0;       // last write of the installer's own file, Unix seconds
  std::vector<RunningBrowser> running;  // known browsers, in process-id order
  // True when the path names an existing file that is not a folder.
  std::function<bool(const std::wstring& path)> fileExists;
  // The installation folder named by an uninstall entry.
  std::function<bool(const std::wstring& entry, std::wstring& folder)> installLocation;
};

enum class LaunchType { kShell = 0, kStarter = 1, kRunning = 2, kDownloadFolder = 3 };

struct BrowserPlan {
  bool refused = true;      // the address may not be opened: nothing starts
  LaunchType type = LaunchType::kShell;
  // kShell: FILE is the address itself. A browser gets the address as one
  // quoted argument in PARAMETERS; "microsoft-edge:" + address has none.
  std::wstring file;
  std::wstring parameters;
  bool fileIsAddress = true;  // FILE is an address or protocol, not a program
  int browserCount = 0;
  std::string browserNames;   // each reported name followed by a blank (ASCII)
};

// An address passes when it is an http or https URL without blanks, quotes
// or control characters (the rule every opener applies).
bool IsOpenableAddressText(const std::wstring& url);

BrowserPlan ChooseBrowser(const BrowserPicture& picture);

}  // namespace ferncrest
