// Whether a zip entry's stored name stays inside the folder it is unpacked
// into. An archive can come from outside (the skin, the platform library), and
// a name is joined to the folder as it stands. Portable: no Win32.
#pragma once
#include <string>

namespace ferncrest {

// False for an empty name, one that is absolute or rooted at the drive (begins
// with "\" or "/"), one with a ":" (a drive, or a stream of another file), and
// one with a piece between separators ("\" and "/") made of dots and blanks
// only with two dots or more: Windows trims trailing dots and blanks, so ".. "
// or "..." may also mean the parent folder.
bool StaysInsideFolder(const std::wstring& name);

}  // namespace ferncrest
