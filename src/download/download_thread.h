// CDownloadThread: one byte range of the package, fetched on its own thread
// and connection with ranged GETs. Interrupted transfers resume from the last
// byte written, redirects are followed by the next attempt, and the worker
// gives up after a fixed number of attempts. It touches the package file only
// through its writer, which also advances the range and the overall progress.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/tcp_client.h"
#include "util/velmor_thread.h"

#ifndef FERNCREST_WORKER_RECEIVE_BYTES
#define FERNCREST_WORKER_RECEIVE_BYTES 1024
#endif

namespace ferncrest {

class ILoggerServer;
class CDownloadThread;

// One range of the package in the downloader's list.
struct DownloadRange {
  std::string url;
  std::unique_ptr<CDownloadThread> worker;  // null when none
  std::atomic<int64_t> next{0};             // offset of the first byte not yet written
  int64_t last = -1;                        // offset of the last byte (inclusive)

  bool HasBytesLeft() const { return last >= next; }
};

class IRangeWriter {
 public:
  // Writes COUNT bytes of DATA at OFFSET of the package file and advances the
  // progress and range RANGE_INDEX's next position by COUNT; false when the
  // write failed.
  virtual bool WriteAt(int count, int rangeIndex, const char* data, int64_t offset) = 0;

 protected:
  ~IRangeWriter() = default;
};

constexpr int kWorkerBufferBytes = 1 << 20;
// Bytes asked of each receive (a build switch only for measuring).
constexpr int kWorkerReceiveBytes = FERNCREST_WORKER_RECEIVE_BYTES;
constexpr int kRequestPieceBytes = 1024;
constexpr int kMaxConnectFailures = 10;
constexpr DWORD kAttemptPauseMs = 500;

class CDownloadThread : public CVelmorBasedThread, public CTCPClient {
 public:
  enum State : LONG { kRunning = 1, kCancelled = 3, kComplete = 4, kFailed = 5 };

  // Fetches bytes START to END (inclusive) from URL and starts at once.
  // Throws when URL cannot be split ("init url failed", reported) or its host
  // cannot be resolved, also with the own resolver. ABORT, when not null, is
  // a manual-reset event of the owner that ends the constructor's look-up.
  CDownloadThread(const std::string& url, int timeoutMs, int maxAttempts, int64_t start, int64_t end,
                  IRangeWriter* writer, int rangeIndex, ILoggerServer& logger, HANDLE abort = nullptr);
  // Cancels and waits for the thread: at most a receive or send time-out,
  // since every other wait of the worker (look-ups, connects, pauses) ends as
  // soon as it is cancelled.
  ~CDownloadThread() override;

  // Cancels without waiting, so that an owner can stop several workers at once
  // and then wait for them.
  void RequestStop();

  int Run() override;

  LONG GetState() const { return state_; }
  // The target of the next attempt (changed by redirects).
  const std::string& TargetHost() const { return urlHost_; }
  int TargetPort() const { return port_; }
  const std::string& TargetPath() const { return path_; }

 private:
  bool SendRangeRequest();
  bool ReceiveRange();
  void FollowRedirect(const std::vector<std::string>& locations);
  void FlushBuffer();
  void ThrowIfCancelled() const;
  void Pause(DWORD ms) const;

  std::atomic<LONG> state_{kRunning};
  std::unique_ptr<char[]> buffer_;
  int buffered_ = 0;
  std::string urlHost_;  // the address's host name, for the Host line
  std::string path_;
  int maxAttempts_;
  int64_t position_;
  int64_t end_;
  int64_t start_;
  int64_t written_ = 0;
  IRangeWriter* writer_;
  int rangeIndex_;
  ILoggerServer& logger_;
  HANDLE cancelEvent_ = nullptr;
};

}  // namespace ferncrest
