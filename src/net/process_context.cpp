#include "net/process_context.h"

#include <winsock2.h>
#include <windows.h>

#include "net/network_settings.h"
#include "util/folders.h"
#include "util/guarded_folder.h"

namespace ferncrest {

ProcessContext::ProcessContext() {
  NetworkSettings::Create();
  CreateRunTempFolder();
  // The download cache and the settings file live here; a failure is not
  // fatal (the cache is then simply not used). The user's own programs can
  // change the cache folder: the folder is made only below plain folders.
  const std::wstring cache = CacheFolder();
  if (!cache.empty()) {
    const std::wstring folder = cache + L"FERNCREST\\";
    GuardedFolder made;
    made.Open(GuardRootFor(folder).c_str(), folder.c_str(), true);
  }
  WSADATA data;
  socketsReady_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

ProcessContext::~ProcessContext() {
  if (socketsReady_) WSACleanup();
  RemoveRunTempFolder();
  NetworkSettings::Destroy();
}

}  // namespace ferncrest
