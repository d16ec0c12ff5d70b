// The package's file name as a download server names it ("filename=" of a
// Content-Disposition line) is outside input that becomes part of a path in
// the cache folder. Only a plain file name is taken.
#pragma once
#include <string>

namespace ferncrest {

// NAME's last path component when it is a plain file name: not empty, not
// "." or "..", no ":" (drive or stream), no control characters, no character
// Windows refuses in names, no trailing dot or blank, not a reserved device
// name (CON, NUL, COM1, ... also with an extension) and not "config.ini" (the
// settings file lives beside the packages). Otherwise empty: no name.
std::wstring SafePackageFileName(const std::wstring& name);

}  // namespace ferncrest
