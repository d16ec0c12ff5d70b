// Opening an address in the browser the user is actually using, and telling
// the maker which way was taken ("vOpenUrl"). The choice itself is
// ChooseBrowser (system/core/browser_choice.h); this part looks at the
// machine and starts what was chosen, with the user's ordinary rights where
// the desktop shell can start it.
#pragma once
#include <functional>
#include <string>

#include "platform/logger_server.h"
#include "system/core/browser_choice.h"

namespace ferncrest {

// The machine as the choice needs it: the default browser, the installer's
// own image path and file time, the running known browsers with their state,
// start time and image path, and the file and uninstall-entry look-ups.
BrowserPicture TakeBrowserPicture(const std::wstring& url, const std::wstring& starter);

// Starts FILE with PARAMETERS; true when it started.
using BrowserStarter = std::function<bool(const std::wstring& file, const std::wstring& parameters)>;

// Chooses over PICTURE, reports "vOpenUrl" and starts the choice with START
// (OpenAsUser when empty). A browser that fails to start is replaced by the
// shell's own handler for the address. Returns the launch type, or -1 when
// the address may not be opened or anything failed on the way (no event then).
int OpenUrlWithPicture(const BrowserPicture& picture, ILoggerServer& logger, const BrowserStarter& start = nullptr);

// The whole operation on this machine, reported through the program's logger.
// Call it on a thread with COM initialised (the window thread).
int OpenUrlInBrowser(const std::wstring& url, const std::wstring& starter);
int OpenUrlInBrowser(const std::wstring& url, const std::wstring& starter, ILoggerServer& logger);

}  // namespace ferncrest
