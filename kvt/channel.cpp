#include "channel.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto.h"
#include "http_post.h"
#include "json_text.h"
#include "kvt.h"
#include "outbox.h"

namespace ferncrest::kvt {
namespace {

// Every network step of a background send waits at most this long.
constexpr DWORD kNetworkTimeoutMs = 10000;
// After a failed send the thread waits this long, doubling up to the maximum;
// a flush does not wait.
constexpr DWORD kFirstRetryMs = 5000;
constexpr DWORD kMaxRetryMs = 300000;

// An address inside this module, to keep it loaded while the sender runs.
const char kModuleAnchor = 0;

bool IsHostText(const char* host) {
  size_t n = 0;
  for (const char* c = host; *c; ++c, ++n) {
    const char ch = *c;
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    ch == '.' || ch == '-' || ch == '_' || ch == ':' || ch == '[' || ch == ']';
    if (!ok || n >= 255) return false;
  }
  return n > 0;
}

// Printable ASCII without blanks (so it cannot break a request or header line).
bool IsToken(const char* text, size_t max_size) {
  size_t n = 0;
  for (const char* c = text; *c; ++c, ++n) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (ch <= 0x20 || ch >= 0x7F || n >= max_size) return false;
  }
  return n > 0;
}

void AppendDecimal(std::string& out, long long value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%lld", value);
  out += buffer;
}

std::string BatchBody(const std::vector<std::string>& records, const std::string& batch_id) {
  size_t size = 96;
  for (const std::string& r : records) size += r.size() + 1;
  std::string body;
  body.reserve(size);
  body += "{\"batch\":";
  AppendJsonString(body, batch_id);
  body += ",\"sent\":";
  AppendDecimal(body, UnixTimeNow());
  body += ",\"count\":";
  AppendDecimal(body, static_cast<long long>(records.size()));
  body += ",\"records\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) body += ',';
    body += records[i];
  }
  body += "]}";
  return body;
}

}  // namespace

struct Channel::Worker {
  UniqueHandle stop;
  UniqueHandle thread;
};

namespace {
struct StartParameter {
  std::shared_ptr<void> worker;
  HMODULE module;
};
}  // namespace

Channel& Channel::Instance() {
  // Never destroyed: sender threads may still run while the process exits.
  static Channel* channel = new Channel();
  return *channel;
}

Channel::Channel() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ChannelConfig Channel::config() {
  ScopedLock lock(lock_);
  return config_;
}

int Channel::SetHost(const char* host, int port) {
  if (host == nullptr || !IsHostText(host) || port <= 0 || port > 65535) return KVT_E_ARGUMENT;
  {
    ScopedLock lock(lock_);
    config_.host = host;
    config_.port = port;
  }
  Wake();
  return KVT_OK;
}

int Channel::SetSensorPath(const char* path) {
  if (path == nullptr || path[0] != '/' || !IsToken(path, 2048) || strchr(path, '"') != nullptr)
    return KVT_E_ARGUMENT;
  {
    ScopedLock lock(lock_);
    config_.path = path;
  }
  Wake();
  return KVT_OK;
}

int Channel::SetApplication(const char* app_id, const char* app_key) {
  if (app_id == nullptr || app_key == nullptr || !IsToken(app_id, 128) || app_key[0] == 0 ||
      strlen(app_key) > 1024)
    return KVT_E_ARGUMENT;
  ScopedLock lock(lock_);
  config_.app_id = app_id;
  config_.app_key = app_key;
  return KVT_OK;
}

int Channel::SetAppName(const char* name) {
  if (name == nullptr) return KVT_E_ARGUMENT;
  ScopedLock lock(lock_);
  config_.app_name = name;
  return KVT_OK;
}

void Channel::SetMidVersion(int version) {
  ScopedLock lock(lock_);
  config_.mid_version = version;
}

void Channel::SetKeys(const char* public_key, const char* private_key) {
  ScopedLock lock(lock_);
  if (public_key) public_key_ = public_key;
  if (private_key) private_key_ = private_key;
}

void Channel::Wake() {
  if (wake_.valid()) ::SetEvent(wake_.get());
}

void Channel::HandleOpened() {
  ScopedLock lock(lock_);
  if (++open_handles_ != 1) return;
  auto worker = std::make_shared<Worker>();
  worker->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HMODULE self = nullptr;
  if (!worker->stop.valid() ||
      !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&kModuleAnchor),
                            &self))
    return;
  auto* parameter = new StartParameter{worker, self};
  HANDLE thread = ::CreateThread(nullptr, 0, &Channel::SenderMain, parameter, 0, nullptr);
  if (thread == nullptr) {
    delete parameter;
    ::FreeLibrary(self);
    return;
  }
  worker->thread.reset(thread);
  worker_ = worker;
}

void Channel::HandleClosed() {
  std::shared_ptr<Worker> worker;
  {
    ScopedLock lock(lock_);
    if (open_handles_ == 0 || --open_handles_ != 0) return;
    worker = std::move(worker_);
  }
  const DWORD deadline = ::GetTickCount() + kFlushDeadlineMs;
  // Stopped first, so the thread starts no new send; one in progress ends by
  // its own time-outs, possibly after we returned.
  if (worker) ::SetEvent(worker->stop.get());
  Flush(deadline);
  if (worker && worker->thread.valid()) ::WaitForSingleObject(worker->thread.get(), MillisecondsLeft(deadline));
}

bool Channel::Flush(DWORD deadline) { return SendSafely(nullptr, true, deadline) == SendResult::kEmptied; }

Channel::SendResult Channel::SendSafely(HANDLE cancel, bool has_deadline, DWORD deadline) {
  try {
    return SendPending(cancel, has_deadline, deadline);
  } catch (...) {
    // Typically a long record that no longer fits into a crowded 32-bit
    // address space: it stays in the outbox for a later try.
    return SendResult::kFailed;
  }
}

Channel::SendResult Channel::SendPending(HANDLE cancel, bool has_deadline, DWORD deadline) {
  const ChannelConfig config = this->config();
  if (!config.ready()) return SendResult::kNotReady;
  const PostTarget target{Utf8ToWide(config.host), config.port, Utf8ToWide(config.path)};
  Outbox& outbox = Outbox::Instance();
  auto cancelled = [cancel] { return cancel != nullptr && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0; };

  ScopedMutex sending(outbox.sender_mutex(), has_deadline ? MillisecondsLeft(deadline) : INFINITE, cancel);
  if (!sending.owned()) return cancelled() ? SendResult::kCancelled : SendResult::kFailed;
  // Bounded, although every round either empties the outbox or removes lines.
  for (int round = 0; round < 100000; ++round) {
    if (cancelled()) return SendResult::kCancelled;
    DWORD timeout = kNetworkTimeoutMs;
    if (has_deadline) {
      const DWORD left = MillisecondsLeft(deadline);
      if (left == 0) return SendResult::kFailed;
      if (left < timeout) timeout = left;
    }
    Outbox::Batch batch = outbox.ReadFront();
    if (batch.consumed == 0) return SendResult::kEmptied;
    if (batch.records.empty()) {
      if (!outbox.Drop(batch.consumed)) return SendResult::kFailed;
      continue;
    }
    const std::string batch_id = RandomId();
    const std::string body = BatchBody(batch.records, batch_id);
    batch.records.clear();
    std::wstring headers = L"Content-Type: application/json; charset=utf-8\r\nX-Kvt-Batch: ";
    headers += Utf8ToWide(batch_id) + L"\r\n";
    if (!config.app_id.empty()) headers += L"X-Kvt-App-Id: " + Utf8ToWide(config.app_id) + L"\r\n";
    if (!config.app_key.empty()) {
      const std::string mac = HmacMd5(config.app_key, body);
      if (!mac.empty())
        headers += L"X-Kvt-Signature: hmac-md5=" +
                   Utf8ToWide(HexLower(reinterpret_cast<const unsigned char*>(mac.data()), mac.size())) + L"\r\n";
    }
    const int status = PostBody(target, body, headers, timeout);
    if (status < 200 || status > 299) return SendResult::kFailed;
    if (!outbox.Drop(batch.consumed)) return SendResult::kFailed;
  }
  return SendResult::kFailed;
}

DWORD WINAPI Channel::SenderMain(void* parameter) {
  auto* start = static_cast<StartParameter*>(parameter);
  HMODULE self = start->module;
  {
    std::shared_ptr<Worker> worker = std::static_pointer_cast<Worker>(start->worker);
    delete start;
    try {
      Instance().RunSender(*worker);
    } catch (...) {
      // Nothing leaves the thread (it would end the process); commits wake
      // no sender any more, kvtFree and the crash report still flush.
    }
  }
  ::FreeLibraryAndExitThread(self, 0);
  return 0;
}

void Channel::RunSender(Worker& worker) {
  DWORD backoff = 0;
  DWORD retry_at = 0;
  bool retry_pending = false;
  for (;;) {
    if (!retry_pending || MillisecondsLeft(retry_at) == 0) {
      retry_pending = false;
      const SendResult result = SendSafely(worker.stop.get(), false, 0);
      if (result == SendResult::kCancelled) return;
      if (result == SendResult::kFailed) {
        backoff = backoff == 0 ? kFirstRetryMs : (backoff >= kMaxRetryMs / 2 ? kMaxRetryMs : backoff * 2);
        retry_at = ::GetTickCount() + backoff;
        retry_pending = true;
      } else if (result == SendResult::kEmptied) {
        backoff = 0;
      }
    }
    HANDLE handles[2] = {worker.stop.get(), wake_.get()};
    const DWORD wait = retry_pending ? MillisecondsLeft(retry_at) : INFINITE;
    const DWORD woke = ::WaitForMultipleObjects(wake_.valid() ? 2 : 1, handles, FALSE, wait);
    if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
  }
}

}  // namespace ferncrest::kvt
