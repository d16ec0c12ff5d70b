#include "net/process_context.h"

#include <winsock2.h>
#include <windows.h>

#include "net/network_settings.h"
#include "util/file_system.h"
#include "util/folders.h"

namespace ferncrest {

ProcessContext::ProcessContext() {
  NetworkSettings::Create();
  CreateRunTempFolder();
  // The download cache and the settings file live here; a failure is not
  // fatal (the cache is then simply not used).
  const std::wstring cache = CacheFolder();
  if (!cache.empty()) CreateDirectories(cache + L"FERNCREST\\");
  WSADATA data;
  socketsReady_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

ProcessContext::~ProcessContext() {
  if (socketsReady_) WSACleanup();
  RemoveRunTempFolder();
  NetworkSettings::Destroy();
}

}  // namespace ferncrest
