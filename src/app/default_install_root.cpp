#include "app/default_install_root.h"

#include <windows.h>
#include <shlobj.h>

#include "app/core/install_root.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "util/file_system.h"
#include "util/folders.h"
#include "util/windows_version.h"

namespace ferncrest {

std::wstring DefaultInstallRoot(ILoggerServer& logger, uint64_t required) {
  InstallRootFacts facts;
  facts.is64BitWindows = Is64BitWindows();
  wchar_t buffer[MAX_PATH + 1] = {};
  if (facts.is64BitWindows) {
    const UINT length = GetSystemWindowsDirectoryW(buffer, 260);
    if (length > 0 && length < 260) facts.windowsDirectory.assign(buffer, length);
  } else if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, buffer))) {
    facts.programFiles = buffer;
  }
  facts.largestFreeVolumeRoot = LargestFreeVolumeRoot;
  facts.freeSpace = FreeSpace;
  const std::wstring root = ChooseInstallRoot(facts, required);
  if (root.empty()) {
    logger.ClearProperties();
    logger.SetStringProperty(events::prop::kErrorStatus, events::value::kNoRootWithSpace);
    logger.TrackEvent(events::kInstallPathError);
  }
  return root;
}

}  // namespace ferncrest
