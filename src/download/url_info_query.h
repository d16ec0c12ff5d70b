// QueryUrlInfoThread: before a byte is downloaded, finds out on its own
// thread where the package really is (redirects followed) and how large it is,
// with HEAD requests, and hands the result to its sink when it is done.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "download/download_context.h"
#include "net/core/url_parts.h"
#include "util/velmor_thread.h"
#include "util/xmutex.h"

namespace ferncrest {

// What the package information said of the package at the addresses the query
// used, copied when the query took those addresses. A gateway answer that
// arrives later (after Windows XP's clearing, or after the wait for it gave
// up) changes the record, but not a download already planned. All empty for
// the fixed Windows XP address and the default address.
struct PackageFacts {
  std::string md5;
  std::string versionCode;
  int64_t size = 0;  // the size the gateway announced; 0 when none (or the record was not used)
};

struct UrlInfo {
  int64_t length = 0;             // the package's length; 0 until known
  std::wstring fileName;          // proposed local file name; empty until known
  std::vector<std::string> urls;  // final address of each address that answered, in query order
  PackageFacts package;           // of the package information, when its addresses were used
};

class IUrlInfoSink {
 public:
  // Called once, on the query's thread, with whatever was found.
  virtual void OnUrlInfo(const UrlInfo& info) = 0;

 protected:
  ~IUrlInfoSink() = default;
};

// The HEAD attempts of one address.
constexpr int kHeadAttempts = 10;
constexpr DWORD kHeadRetryPauseMs = 100;
constexpr int kHeadTimeoutMs = 3000;
// Redirects followed for one address before it counts as unanswered.
constexpr int kMaxRedirects = 10;
class QueryUrlInfoThread : public CVelmorBasedThread {
 public:
  // Starts the query and returns once it runs. Throws "create thread failed"
  // when there is no thread. SINK may be null.
  QueryUrlInfoThread(IUrlInfoSink* sink, const DownloadContext& context);
  // Stops the query and waits for it. Every wait of the query ends as soon as
  // it is stopped (look-ups, connects, the answer's bytes, pauses), so this
  // takes no longer than a step between two checks.
  ~QueryUrlInfoThread() override;

  // Asks the query to stop and waits up to MS for its thread; true when it
  // has ended.
  bool Stop(DWORD ms);

  int Run() override;

  // Set by the thread as its first action (the constructor waits for it).
  bool Started() const { return started_; }
  // Set once the sink has had the result.
  bool Finished() const { return finished_; }
  // Where the user can download the package by hand: the fallback address
  // when one was queried, else the first final address, else the default.
  std::string ManualDownloadUrl() const;
  // The result; read only after Finished.
  const UrlInfo& Result() const { return result_; }

 private:
  bool WaitForPackageUrls();
  void CheckNetwork();
  bool QueryUrl(std::string url, const std::string& version);
  std::vector<std::string> HeadFollow(std::string& url);
  std::vector<std::string> HeadWithRetries(const UrlParts& parts);
  void ThrowIfStopped() const;
  void Pause(DWORD ms) const;

  IUrlInfoSink* sink_;
  DownloadContext context_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  HANDLE stopEvent_ = nullptr;
  std::string url_;  // the fallback address queried; empty when the package's were used
  UrlInfo result_;
  std::string firstUrl_;  // result_.urls[0], for the window thread
  mutable CXMutex urlLock_;  // over url_ and firstUrl_
};

// How long a probe waits for its connection.
constexpr int kProbeConnectTimeoutMs = 3000;

// Whether HOST answers at all: resolved by the system (twice), then a TCP
// connection to port 80 (twice, each waiting at most kProbeConnectTimeoutMs).
// A set STOP event (may be null) ends it at once with false. Never throws.
bool ProbeHost(const std::string& host, HANDLE stop = nullptr);

}  // namespace ferncrest
