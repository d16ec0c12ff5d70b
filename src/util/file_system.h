// Existence checks, sizes, folder creation and removal, free space. None of
// these raise or report errors: failures give false or 0.
#pragma once
#include <cstdint>
#include <string>

#include "util/core/path_syntax.h"

namespace ferncrest {

// True when the path can be examined and is not a folder.
bool FileExists(const std::wstring& path);
// True when the path is a folder (a drive root counts).
bool DirectoryExists(const std::wstring& path);
// Size in bytes; 0 when the path can't be examined.
uint64_t FileSize(const std::wstring& path);

// Creates each missing folder along the path ("\" or "/" separated; the first
// piece is the drive). True when the whole path is a folder afterwards.
bool CreateDirectories(const std::wstring& path);
// Deletes one file.
bool RemoveFile(const std::wstring& path);
// Deletes a folder with everything in it, or a single file. True also when
// nothing existed; false for an empty path or a folder that stays.
bool DeleteTree(const std::wstring& path);

// True when PATH names the very file FILE is open on (same volume, same file
// index), not merely one with the same bytes. PATH itself is looked at, not
// what a reparse point there leads to.
bool IsSameFile(void* file, const std::wstring& path);

// Bytes available to the caller on the drive of the path (its first piece
// plus "\"); 0 for drives other than fixed and removable ones and on failure.
uint64_t FreeSpace(const std::wstring& path);

}  // namespace ferncrest
