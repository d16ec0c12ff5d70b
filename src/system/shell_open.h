// Opening addresses and programs for the user. The installer runs elevated;
// a browser it starts directly would run elevated too, showing pages from the
// network with administrator rights. So an address goes through the desktop's
// own shell, which starts the browser with the user's ordinary rights.
#pragma once
#include <string>

namespace ferncrest {

// Opens ADDRESS ("open", shown normally) when it is an http or https address
// without blanks, quotes or control characters: through the desktop shell
// where there is one, else with ShellExecuteW where that keeps the user's
// rights (Windows XP, UAC off, Wine; never from the elevated half of a split
// token). False when the address was refused or nothing could open it.
// COM must be initialised on the calling thread.
bool OpenAddressAsUser(const std::wstring& address);

// Opens FILE (a program, or an address or protocol text the caller has
// checked) with PARAMETERS the same way. False when nothing could open it.
bool OpenAsUser(const std::wstring& file, const std::wstring& parameters);

}  // namespace ferncrest
