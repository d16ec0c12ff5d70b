// Gets Kvt.dll out of the program's own resources and loads it: the archive
// (resource type "BinarySystem", id 105) is written to the run folder,
// unpacked into the cache folder, and the unpacked Kvt.dll is loaded only when
// its bytes equal the archive's entry as read from the resource in memory, by
// full path, while it is held open with writing denied. Anyone can write to
// the cache folder, so the copy on disk proves nothing by itself.
#pragma once
#include <windows.h>

#include <string>

namespace ferncrest {

inline constexpr int kKvtResourceId = 105;
inline constexpr wchar_t kBinaryResourceType[] = L"BinarySystem";

struct KvtLibraryPlace {
  HMODULE resourceModule = nullptr;  // whose resource 105 holds the archive
  std::wstring runFolder;            // where Kvt.zip is written (trailing backslash)
  std::wstring cacheFolder;          // where it is unpacked (trailing backslash)
};

// The place the program uses: its own module, RunTempFolder, CacheFolder + "Kvt\".
KvtLibraryPlace DefaultKvtLibraryPlace();

// Throws the failure text (const char*) of the step that failed. The library
// is never unloaded.
HMODULE LoadKvtLibrary(const KvtLibraryPlace& place, std::wstring* libraryPath);

}  // namespace ferncrest
