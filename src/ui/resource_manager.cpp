#include "ui/resource_manager.h"

#include <objidl.h>
// objidl.h first: gdiplus.h needs IStream.
#include <gdiplus.h>

#include <algorithm>
#include <new>

#include "platform/event_catalogue.h"
#include "util/directory_enumerator.h"
#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/folders.h"
#include "util/zip_extract.h"

namespace ferncrest {

struct CResourceManager::Entry {
  std::wstring path;
  std::wstring name;
  std::unique_ptr<Gdiplus::Image> image;  // null until first requested
};

namespace {

constexpr int kExpectedPictures = 15;
constexpr wchar_t kResourceType[] = L"BinarySystem";
constexpr wchar_t kArchiveName[] = L"Resource.zip";
constexpr wchar_t kImagesName[] = L"images\\";

}  // namespace

SkinPlace DefaultSkinPlace() {
  SkinPlace place;
  place.resourceModule = GetModuleHandleW(nullptr);
  place.cacheFolder = RunTempFolder();
  return place;
}

CResourceManager::CResourceManager(const SkinPlace& place, ILoggerServer* logger)
    : logger_(logger ? logger : CLoggerServer::GetInstance()),
      module_(place.resourceModule),
      cacheFolder_(place.cacheFolder) {
  Report(events::kResourceMgrStart);
  gdiplus_ = std::make_unique<GdiplusSession>();

  // Without the run folder there is no place of our own: the current folder
  // (often Downloads) is never used for the pictures instead.
  if (!cacheFolder_.empty()) {
    cacheFolder_ = EnsureTrailingSeparator(cacheFolder_);
    imagesFolder_ = cacheFolder_ + kImagesName;
    archivePath_ = cacheFolder_ + kArchiveName;
  }

  const bool ready = (!cacheFolder_.empty() && (ScanImages() || UseExistingArchive())) || WriteArchiveFromResources();
  if (!ready) {
    Report(events::kResourceStatus, events::prop::kResourceStatus, events::value::kResourceFailed);
    throw "load resource error";
  }
  Report(events::kResourceStatus, events::prop::kResourceStatus, events::value::kResourceCreated);
}

CResourceManager::~CResourceManager() {
  entries_.clear();  // the pictures, while GDI+ still runs
  gdiplus_.reset();
}

void CResourceManager::Release() { delete this; }

bool CResourceManager::ScanImages() {
  entries_.clear();
  if (!DirectoryExists(imagesFolder_)) {
    if (!CreateDirectories(imagesFolder_)) throw "make dir failed";
    return false;  // new, so empty
  }
  DirectoryEnumerator files;
  // Bounded by what the folder holds: Next ends the search at its last entry.
  for (bool more = files.First(imagesFolder_, L"*"); more; more = files.Next()) {
    if (files.IsFolder()) continue;
    auto entry = std::make_unique<Entry>();
    entry->path = files.FullPath();
    entry->name = files.Name();
    entries_.push_back(std::move(entry));
  }
  if (entries_.size() != static_cast<size_t>(kExpectedPictures))
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kResourceMissing);
  if (entries_.empty()) {
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kResourceMissing);
    return false;
  }
  // std::wstring compares UTF-16 code units as unsigned numbers, a prefix first.
  std::sort(entries_.begin(), entries_.end(),
            [](const std::unique_ptr<Entry>& a, const std::unique_ptr<Entry>& b) { return a->name < b->name; });
  return true;
}

bool CResourceManager::UseExistingArchive() {
  if (!FileExists(archivePath_) || FileSize(archivePath_) == 0) return false;
  if (ExtractZipStrict(imagesFolder_, archivePath_) != 0) {
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kUnpackFailed);
    return false;
  }
  return ScanImages();
}

bool CResourceManager::WriteArchiveFromResources() {
  if (cacheFolder_.empty()) {
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kCachePathFailed);
    return false;
  }
  HRSRC info = module_ ? FindResourceW(module_, MAKEINTRESOURCEW(kSkinResourceId), kResourceType) : nullptr;
  const DWORD size = info ? SizeofResource(module_, info) : 0;
  HGLOBAL loaded = size ? LoadResource(module_, info) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) {
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kUnpackFailed);
    return false;
  }
  try {
    CFileStream file(archivePath_, OpenCreate);
    if (file.Write(bytes, static_cast<int>(size)) < 1)
      Report(events::kResourceError, events::prop::kErrorStatus, events::value::kUnpackFailed);
  } catch (const char*) {
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kUnpackFailed);
    return false;
  }
  FreeResource(loaded);
  return UseExistingArchive();
}

Gdiplus::Image* CResourceManager::GetImage(const std::wstring& name) {
  if (name.empty()) return nullptr;  // "no picture"
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const std::unique_ptr<Entry>& entry, const std::wstring& key) {
                                        return entry->name < key;
                                      });
  if (found == entries_.end() || (*found)->name != name) {
    Report(events::kResourceError, events::prop::kErrorStatus, events::value::kResourceMissing);
    return nullptr;
  }
  Entry& entry = **found;
  if (!entry.image) {
    // GdiplusBase's operator new returns null instead of throwing, which a
    // new-expression may not check; so allocate, test, then construct.
    void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::Image));
    if (!memory) {
      Report(events::kResourceError, events::prop::kErrorStatus, events::value::kResourceMissing);
      return nullptr;
    }
    // An unreadable file still gives an object; drawing it does nothing.
    entry.image.reset(::new (memory) Gdiplus::Image(entry.path.c_str()));
  }
  return entry.image.get();
}

std::vector<std::wstring> CResourceManager::Names() const {
  std::vector<std::wstring> names;
  names.reserve(entries_.size());
  for (const auto& entry : entries_) names.push_back(entry->name);
  return names;
}

void CResourceManager::Report(const char* event, const char* property, const char* value) {
  logger_->ClearProperties();
  if (property) logger_->SetStringProperty(property, value);
  logger_->TrackEvent(event);
}

IResourceMgr* CreateResourceManager(const SkinPlace& place, ILoggerServer* logger) {
  try {
    return new CResourceManager(place, logger);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace ferncrest
