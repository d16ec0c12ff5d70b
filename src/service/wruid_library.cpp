#include "service/wruid_library.h"

#include <windows.h>

#include <cstring>

#include "util/folders.h"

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

WruidResult ReadWruid(const std::wstring& folder, const PublisherPolicy& policy) {
  WruidResult result;
  if (folder.empty()) return result;
  const std::wstring path = folder + L"WRUID.dll";
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return result;

  HMODULE module = nullptr;
  {
    // Held until the load has returned, so the checked bytes are the loaded ones.
    VerifiedFile verified = VerifyPublisherSignature(path, policy);
    result.signature = verified.status();
    if (!verified.ok()) {
      result.status = WruidStatus::kRefused;
      return result;
    }
    // Full path; dependencies are searched the standard way, not in the
    // library's own (writable) folder.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    module = LoadLibraryExW(path.c_str(), nullptr, 0);
    SetErrorMode(oldMode);
  }
  if (!module) {
    result.status = WruidStatus::kLoadFailed;
    return result;
  }
  LoadedLibrary library(module);
  auto function = reinterpret_cast<GetWruidFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GetWRUID")));
  if (!function) {
    result.status = WruidStatus::kNoExport;
    return result;
  }
  char buffer[kWruidBufferSize + 1] = {};
  function(buffer, kWruidBufferSize);
  buffer[kWruidBufferSize - 1] = '\0';  // at most 32 characters, whatever it wrote
  result.uid.assign(buffer, strnlen(buffer, kWruidBufferSize - 1));
  result.status = WruidStatus::kOk;
  return result;
}

std::wstring DefaultWruidFolder() {
  const std::wstring cache = CacheFolder();
  if (cache.empty()) return std::wstring();
  return cache + L"Kvt\\";
}

}  // namespace ferncrest
