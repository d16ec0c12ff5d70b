// Unpacking every entry of a zip archive into a folder. Entry names are in the
// system code page; an entry lands where its name points below the folder (no
// folders are created). Entries that are empty (folder entries included), that
// can't be written, whose data is damaged, or whose names would leave the
// folder (absolute, with a drive or a colon, with a ".." piece) fail.
#pragma once
#include <string>

namespace ferncrest {

// 0 when every entry was written; -1 at the first failing entry, when the
// archive can't be opened or holds no entries, or when an argument is empty.
int ExtractZipStrict(const std::wstring& destination, const std::wstring& archive);

// Tries every entry and skips the failing ones.
void ExtractZipLenient(const std::wstring& destination, const std::wstring& archive);

class GuardedFolder;

// The same into a held folder that the user's own programs can change
// (guarded_folder.h): each entry is written to a temporary file created new
// and moved over its name only when that is absent or a plain file; entries
// with a folder part fail. 0 when every entry was written, else -1.
int ExtractZipLenient(const GuardedFolder& destination, const std::wstring& archive);

}  // namespace ferncrest
