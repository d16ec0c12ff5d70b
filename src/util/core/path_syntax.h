// Path texts without touching the file system. Portable: no Win32.
#pragma once
#include <string>

namespace ferncrest {

// Appends "\" unless the path ends with "\" or "/"; an empty path stays empty.
std::wstring EnsureTrailingSeparator(const std::wstring& path);

// From the last "." after the last "/" and "\", dot included; empty when the
// file part has no dot.
std::wstring ExtensionPart(const std::wstring& name);

// Syntax check of an installation folder typed or picked by the user: a drive
// letter with ":" and then non-empty pieces free of \ / : * ? " < > |, with no
// doubled backslash. Network paths are refused.
bool IsValidInstallPath(const std::wstring& path);

}  // namespace ferncrest
