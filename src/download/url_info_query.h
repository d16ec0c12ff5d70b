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

struct UrlInfo {
  int64_t length = 0;             // the package's length; 0 until known
  std::wstring fileName;          // proposed local file name; empty until known
  std::vector<std::string> urls;  // final address of each address that answered, in query order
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
// How long the query waits for the package information.
constexpr DWORD kPackageWaitMs = 10000;

class QueryUrlInfoThread : public CVelmorBasedThread {
 public:
  // Starts the query and returns once it runs. Throws "create thread failed"
  // when there is no thread. SINK may be null.
  QueryUrlInfoThread(IUrlInfoSink* sink, const DownloadContext& context);
  // Stops the query at its next check and waits for it.
  ~QueryUrlInfoThread() override;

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

// Whether HOST answers at all: resolved by the system (twice), then a TCP
// connection to port 80 (twice). Never throws.
bool ProbeHost(const std::string& host);

}  // namespace ferncrest
