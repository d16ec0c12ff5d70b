// The analytics channel: where batches go (host, port, sensor path), the
// application's identity, and the background thread that empties the outbox.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "win_util.h"

namespace ferncrest::kvt {

// kvtFree and the crash report wait at most this long for the outbox to empty.
constexpr DWORD kFlushDeadlineMs = 2000;

struct ChannelConfig {
  std::string host;
  int port = 80;
  std::string path;
  std::string app_id;
  std::string app_key;
  std::string app_name;
  int mid_version = 0;
  bool ready() const { return !host.empty() && !path.empty(); }
};

class Channel {
 public:
  static Channel& Instance();

  ChannelConfig config();
  // Each returns a KVT_* status; a bad value leaves the setting unchanged.
  int SetHost(const char* host, int port);
  int SetSensorPath(const char* path);
  int SetApplication(const char* app_id, const char* app_key);
  int SetAppName(const char* name);
  void SetMidVersion(int version);
  // Kept in memory only: never written, logged or sent.
  void SetKeys(const char* public_key, const char* private_key);

  // Something new is in the outbox (or the destination changed).
  void Wake();
  // The first open library handle starts the sender thread; closing the last
  // one stops it after flushing.
  void HandleOpened();
  void HandleClosed();

  // Sends what the outbox holds until it is empty or DEADLINE (GetTickCount)
  // passes. True when the outbox was emptied.
  bool Flush(DWORD deadline);

 private:
  struct Worker;
  enum class SendResult { kEmptied, kNotReady, kFailed, kCancelled };

  Channel();
  // SendPending, with any exception (an allocation that fails included)
  // turned into kFailed: nothing leaves the sender thread or the crash report.
  SendResult SendSafely(HANDLE cancel, bool has_deadline, DWORD deadline);
  SendResult SendPending(HANDLE cancel, bool has_deadline, DWORD deadline);
  static DWORD WINAPI SenderMain(void* parameter);
  void RunSender(Worker& worker);

  CriticalSection lock_;
  ChannelConfig config_;
  std::string public_key_;
  std::string private_key_;
  int open_handles_ = 0;
  std::shared_ptr<Worker> worker_;
  UniqueHandle wake_;
};

}  // namespace ferncrest::kvt
