#include "platform/kvt_library_loader.h"

#include <string>

#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/folders.h"
#include "util/zip_extract.h"
#include "util/zip_memory.h"

namespace ferncrest {
namespace {

constexpr size_t kLibraryLimit = 32u << 20;  // far above any real Kvt.dll

struct Resource {
  const void* data = nullptr;
  DWORD size = 0;
};

Resource FindArchive(HMODULE module) {
  if (!module) throw "Get module handle failed";
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(kKvtResourceId), kBinaryResourceType);
  if (!info) throw "KVT not found resource";
  Resource resource;
  resource.size = SizeofResource(module, info);
  if (resource.size == 0) throw "KVT resource is empty";
  HGLOBAL loaded = LoadResource(module, info);
  resource.data = loaded ? LockResource(loaded) : nullptr;
  if (!resource.data) throw "Load KVT resource failed";
  return resource;  // a resource stays mapped as long as its module
}

void SaveArchive(const Resource& resource, const std::wstring& archivePath) {
  try {
    CFileStream file(archivePath, OpenCreate);
    file.Write(resource.data, static_cast<int>(resource.size));
  } catch (const char*) {
    // reported below
  }
  if (!FileExists(archivePath)) throw "Save KVT resource failed";
}

// Reads the whole file through HANDLE, at most LIMIT bytes.
bool ReadAll(HANDLE file, size_t limit, std::string* bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > limit)
    return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(bytes->size() - done < (1u << 20) ? bytes->size() - done : (1u << 20));
    if (!ReadFile(file, &(*bytes)[done], want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

HMODULE LoadVerified(const Resource& resource, const std::wstring& path) {
  std::string expected;
  if (!ReadZipEntryFromMemory(resource.data, resource.size, "Kvt.dll", kLibraryLimit, &expected))
    throw "Load KVT.dll failed";
  // Held with writing, renaming and deleting denied until the loader has
  // mapped the file: what was compared is what gets loaded.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw "Load KVT.dll failed";
  std::string actual;
  const bool same = ReadAll(file, kLibraryLimit, &actual) && actual == expected;
  HMODULE library = same ? LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
  CloseHandle(file);
  if (!library) throw "Load KVT.dll failed";
  return library;
}

}  // namespace

KvtLibraryPlace DefaultKvtLibraryPlace() {
  KvtLibraryPlace place;
  place.resourceModule = GetModuleHandleW(nullptr);
  place.runFolder = RunTempFolder();
  const std::wstring cache = CacheFolder();
  if (!cache.empty()) place.cacheFolder = cache + L"Kvt\\";
  return place;
}

HMODULE LoadKvtLibrary(const KvtLibraryPlace& place, std::wstring* libraryPath) {
  const Resource resource = FindArchive(place.resourceModule);
  // Without a run folder the archive would land in the current folder.
  if (place.runFolder.empty()) throw "Save KVT resource failed";
  const std::wstring archive = place.runFolder + L"Kvt.zip";
  SaveArchive(resource, archive);

  if (place.cacheFolder.empty()) throw "Create KVT cache path failed";
  if (!DirectoryExists(place.cacheFolder) && !CreateDirectories(place.cacheFolder))
    throw "Create KVT cache path failed";
  ExtractZipLenient(place.cacheFolder, archive);

  *libraryPath = place.cacheFolder + L"Kvt.dll";
  return LoadVerified(resource, *libraryPath);
}

}  // namespace ferncrest
