// CWRReportThread: reports a finished installation to the maker's attribution
// service once, as a multipart form. The user id comes from the optional
// WRUID.dll (wruid_library.h); without it, or without the channel's
// application name, nothing is sent.
//
// The posts run on a thread of their own that owns everything it uses, so
// destroying the report (at process exit) never waits for a peer that does
// not answer: the report gives up at once, shuts the post's connection down
// and gives it a moment to end; a post still resolving or connecting is left
// to end on its own time-outs.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/authenticode.h"
#include "util/velmor_thread.h"

namespace ferncrest {

class MainWindow;

// Where the report's values come from; System() gives the program's.
struct WRReportSources {
  std::function<std::string()> appName;            // the channel configuration's GetAppName
  std::function<std::string()> productVersion;     // UTF-8; empty for none
  std::function<std::string()> machineIdentifier;  // hashed into "cam"
  std::function<std::string()> mid;                // the logger service's GetMid
  std::wstring wruidFolder;                        // where WRUID.dll may lie (trailing backslash)
  std::wstring runFolder;                          // where its checked copy is loaded from
  PublisherPolicy publisherPolicy;
  std::string host;  // the attribution host
  uint16_t port = 80;
  DWORD retrySleepMs = 300;
  int timeoutMs = 5000;

  // The program's: the name from CServerInfo, the installer's version, the
  // machine identifier, the logger's mid, the platform cache folder, the run
  // folder, the attribution host of the build settings.
  static WRReportSources System();
  // The same with another source of the application name (tests).
  static WRReportSources System(std::function<std::string()> appName);
};

class CWRReportThread : public CVelmorBasedThread {
 public:
  static constexpr char kPath[] = "/v1/install/wrenly";
  static constexpr char kAppId[] = "56426726";
  static constexpr char kDefaultVersion[] = "0.9.0.1";

  // Starts the thread at once. OWNER is kept, not used.
  CWRReportThread(MainWindow* owner, WRReportSources sources);
  // Asks the report to stop and waits for its thread only as long as the local
  // steps take, then at most half a second for a post it has woken.
  ~CWRReportThread() override;

  // 0 after a report whose answer was JSON, 1 otherwise.
  int Run() override;

  bool CancelRequested() const;
  MainWindow* Owner() const { return owner_; }

  // Shared with the helper thread, which may outlive the report.
  struct Cancellation;

 private:
  MainWindow* owner_;
  WRReportSources sources_;
  std::shared_ptr<Cancellation> cancellation_;
};

}  // namespace ferncrest
