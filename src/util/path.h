// Pieces of a path resolved against the current folder.
#pragma once
#include <string>

#include "util/core/path_syntax.h"

namespace ferncrest {

// The full path name cut before its file part: the folder with its trailing
// backslash. Empty when the path cannot be resolved.
std::wstring DirectoryPart(const std::wstring& path);

// The file part of the full path name (after the last separator); empty when
// the path ends with a separator or cannot be resolved.
std::wstring FileNamePart(const std::wstring& path);

// The running program's own full path (at most 1023 characters); empty when
// it is longer or cannot be read.
std::wstring OwnModulePath();

}  // namespace ferncrest
