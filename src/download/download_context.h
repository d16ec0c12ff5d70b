// Everything the download takes from the rest of the program, in one place:
// the program's single instances and settings by default, a test's own
// instances and folders otherwise.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "util/authenticode.h"
#include "util/guarded_folder.h"

namespace ferncrest {

class IPkgInfo;
class IAppInfo;
class InstallSettings;
class ILoggerServer;

// How long the header query waits for the package information.
constexpr DWORD kPackageWaitMs = 10000;
// The attempts of a range worker.
constexpr int kWorkerAttempts = 20;

struct DownloadContext {
  IPkgInfo* package = nullptr;          // the gateway's package information; may be null
  IAppInfo* appInfo = nullptr;          // this installer's and the installed product's versions
  InstallSettings* settings = nullptr;  // the cache record (config.ini)
  ILoggerServer* logger = nullptr;      // analytics; never null once filled
  std::wstring packageFolder;           // where package files go, ending with "\"
  std::wstring programPath;             // this installer's own path
  bool windowsXp = false;               // the system gets the fixed XP package
  std::string defaultUrl;               // when the gateway gives no usable address
  std::string xpUrl;                    // the fixed XP package
  std::vector<std::string> probeHosts;  // asked while the package information is pending
  PublisherPolicy publishers;           // who may sign a package we run
  AttributeReader attributes = ::GetFileAttributesW;  // for the package folder's reparse-point checks
  DWORD packageWaitMs = kPackageWaitMs;  // tests shorten these two
  int workerAttempts = kWorkerAttempts;

  // The program's instances and settings; the package folder is the cache
  // folder's "FERNCREST\".
  static DownloadContext FromProgram();
};

}  // namespace ferncrest
