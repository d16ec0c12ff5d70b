// The executable of the user's default browser, from the shell's open
// command for web pages (read access only: Windows 8 and later refuse more
// on these keys).
#pragma once
#include <string>

namespace ferncrest {

// Windows XP: the "htmlfile" class's open command. Later versions: the
// current user's choice for http, then that class's open command. False when
// there is no command. The path is not checked here: a stale command may name
// a file that is gone.
bool GetDefaultBrowserPath(std::wstring& path);

// The command behind the choice above, without the executable cut out.
std::wstring DefaultBrowserCommand();

}  // namespace ferncrest
