#include "platform/kvt_library_loader.h"

#include <string>

#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/folders.h"
#include "util/guarded_folder.h"
#include "util/run_folder_copy.h"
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

// The copy that is loaded: the archive's entry as read from the resource in
// memory, written into the run folder and held there.
HeldCopy MakeLibraryCopy(const Resource& resource, const std::wstring& runFolder) {
  std::string expected;
  if (!ReadZipEntryFromMemory(resource.data, resource.size, "Kvt.dll", kLibraryLimit, &expected))
    throw "Load KVT.dll failed";
  HeldCopy copy = MakeHeldCopy(expected, runFolder, L"Kvt.dll");
  if (!copy.ok()) throw "Load KVT.dll failed";
  return copy;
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

  // The cache keeps its unpacked copy for whoever else uses it; the user's
  // own programs can change that folder, so it is written without following
  // a reparse point, and nothing of it is loaded here.
  if (place.cacheFolder.empty()) throw "Create KVT cache path failed";
  {
    const std::wstring root = GuardRootFor(place.cacheFolder);
    if (root.empty()) throw "Create KVT cache path failed";
    GuardedFolder cache;
    if (!cache.Open(root.c_str(), place.cacheFolder.c_str(), true, place.attributes))
      throw "Create KVT cache path failed";
    ExtractZipLenient(cache, archive);
  }

  HeldCopy copy = MakeLibraryCopy(resource, place.runFolder);
  // Held with writing, renaming and deleting denied until the loader has
  // mapped it: what was compared is what gets loaded. Dependencies are
  // searched beside it first, in the run folder, which only administrators
  // can write.
  HMODULE library = LoadLibraryExW(copy.path().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  copy.Close();
  if (!library) throw "Load KVT.dll failed";
  *libraryPath = copy.path();
  return library;
}

}  // namespace ferncrest
