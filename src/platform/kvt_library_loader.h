// Gets Kvt.dll out of the program's own resources and loads it: the archive
// (resource type "BinarySystem", id 105) is written to the run folder and
// unpacked into the cache folder, as before, for whoever else uses that copy.
// The library loaded is another copy: the archive's entry as read from the
// resource in memory, written into the run folder (which only administrators
// can change), read back and compared there while held open with writing
// denied, and loaded from there by full path. The user's own programs can
// change the cache folder, so its copy is never loaded.
#pragma once
#include <windows.h>

#include <string>

#include "util/guarded_folder.h"

namespace ferncrest {

inline constexpr int kKvtResourceId = 105;
inline constexpr wchar_t kBinaryResourceType[] = L"BinarySystem";

struct KvtLibraryPlace {
  HMODULE resourceModule = nullptr;  // whose resource 105 holds the archive
  std::wstring runFolder;            // where Kvt.zip and the loaded copy are written (trailing backslash)
  std::wstring cacheFolder;          // where it is unpacked (trailing backslash)
  AttributeReader attributes = ::GetFileAttributesW;  // for the cache folder's reparse-point checks
};

// The place the program uses: its own module, RunTempFolder, CacheFolder + "Kvt\".
KvtLibraryPlace DefaultKvtLibraryPlace();

// Throws the failure text (const char*) of the step that failed: a cache
// folder that is a reparse point, or lies in one, fails as one that cannot be
// made. LIBRARY_PATH receives the loaded copy's path. The library is never
// unloaded.
HMODULE LoadKvtLibrary(const KvtLibraryPlace& place, std::wstring* libraryPath);

}  // namespace ferncrest
