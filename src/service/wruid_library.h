// WRUID.dll: an optional library of the maker that another program may leave
// in the platform library's cache folder; it gives the user id of the
// attribution report. The folder is writable by every user and the installer
// runs elevated, so the library is copied into the run folder (which only
// administrators can change), and that copy is loaded only when its
// Authenticode signature names an accepted publisher, by full path, while it
// is held open with writing denied (run_folder_copy.h).
#pragma once
#include <string>

#include "util/authenticode.h"

namespace ferncrest {

enum class WruidStatus {
  kOk,          // loaded, GetWRUID called
  kAbsent,      // no such file (or a folder of that name)
  kNotCopied,   // it could not be copied into the run folder: not loaded
  kRefused,     // the signature check failed: not loaded
  kLoadFailed,  // signed, but LoadLibraryExW failed
  kNoExport,    // loaded, but it has no GetWRUID
};

struct WruidResult {
  WruidStatus status = WruidStatus::kAbsent;
  SignatureStatus signature = SignatureStatus::kCannotOpen;  // when checked
  std::string uid;  // at most 32 characters; empty unless kOk gave one
  std::wstring loadedFrom;  // the file the loader mapped, when it was loaded
};

// The buffer size GetWRUID is called with.
constexpr int kWruidBufferSize = 33;

// Asks FOLDER (trailing backslash) + "WRUID.dll" for the user id, through its
// copy in RUN_FOLDER; unloads the library and deletes the copy again.
WruidResult ReadWruid(const std::wstring& folder, const std::wstring& runFolder,
                      const PublisherPolicy& policy = PublisherPolicy::FromSettings());

// Where the program looks: the platform library's cache folder (CacheFolder()
// + "Kvt\"); empty when there is no cache folder.
std::wstring DefaultWruidFolder();

}  // namespace ferncrest
