#include "service/wruid_library.h"

#include <windows.h>

#include <cstring>

#include "util/folders.h"
#include "util/run_folder_copy.h"

namespace ferncrest {

namespace {

// The export takes the buffer and its size; its result, if any, is not used.
using GetWruidFunction = int(__cdecl*)(char* buffer, int size);

class LoadedLibrary {
 public:
  explicit LoadedLibrary(HMODULE module) : module_(module) {}
  ~LoadedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace

WruidResult ReadWruid(const std::wstring& folder, const std::wstring& runFolder, const PublisherPolicy& policy) {
  WruidResult result;
  if (folder.empty()) return result;
  const std::wstring path = folder + L"WRUID.dll";
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return result;

  HMODULE module = nullptr;
  std::wstring copyPath;
  {
    // The copy is checked and held until the load has returned, so the
    // checked bytes are the loaded ones.
    VerifiedCopy copy = MakeVerifiedCopy(path, runFolder, L"WRUID.dll", policy);
    copyPath = copy.path;
    result.signature = copy.verified.status();
    if (copy.path.empty()) {
      result.status = WruidStatus::kNotCopied;
      return result;
    }
    if (!copy.ok()) {
      copy.verified.Close();
      DeleteFileW(copy.path.c_str());
      result.status = WruidStatus::kRefused;
      return result;
    }
    // Full path; dependencies are searched the standard way.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    module = LoadLibraryExW(copy.path.c_str(), nullptr, 0);
    SetErrorMode(oldMode);
  }
  if (!module) {
    DeleteFileW(copyPath.c_str());
    result.status = WruidStatus::kLoadFailed;
    return result;
  }
  {
    LoadedLibrary library(module);
    wchar_t mapped[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(module, mapped, MAX_PATH);
    if (length > 0 && length < MAX_PATH) result.loadedFrom.assign(mapped, length);
    auto function =
        reinterpret_cast<GetWruidFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GetWRUID")));
    if (!function) {
      result.status = WruidStatus::kNoExport;
    } else {
      char buffer[kWruidBufferSize + 1] = {};
      function(buffer, kWruidBufferSize);
      buffer[kWruidBufferSize - 1] = '\0';  // at most 32 characters, whatever it wrote
      result.uid.assign(buffer, strnlen(buffer, kWruidBufferSize - 1));
      result.status = WruidStatus::kOk;
    }
  }
  DeleteFileW(copyPath.c_str());  // unloaded again; the run folder goes at exit anyway
  return result;
}

std::wstring DefaultWruidFolder() {
  const std::wstring cache = CacheFolder();
  if (cache.empty()) return std::wstring();
  return cache + L"Kvt\\";
}

}  // namespace ferncrest
