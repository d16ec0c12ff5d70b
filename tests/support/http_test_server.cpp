#include "support/http_test_server.h"

#include <cstring>

namespace ferncrest::testing {
namespace {

// Every wait is bounded so that a client that misbehaves cannot hold a test.
constexpr DWORD kIdleLimitMs = 5000;
constexpr size_t kMaxRecorded = 64u << 20;
constexpr size_t kMaxConnections = 64;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Length of the request at the front of DATA, or 0 while it is incomplete.
size_t RequestLength(const std::string& data) {
  const size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const std::string head = Lower(data.substr(0, end + 2));
  size_t body = 0;
  const size_t at = head.find("\r\ncontent-length:");
  if (at != std::string::npos) body = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  const size_t total = end + 4 + body;
  return data.size() >= total ? total : 0;
}

}  // namespace

HttpTestServer::HttpTestServer(const char* address, int port) : address_(address), port_(port) {
  InitializeCriticalSection(&lock_);
  replies_.push_back(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
}

HttpTestServer::~HttpTestServer() {
  Stop();
  DeleteCriticalSection(&lock_);
}

bool HttpTestServer::Start() {
  if (port_ < 0 || port_ > 65535) return false;
  const bool started = server_.Start(address_, static_cast<uint16_t>(port_), [this](SOCKET client, HANDLE stop, size_t number) {
    // Connections past the limit are closed unrecorded.
    if (number >= kMaxConnections) return;
    EnterCriticalSection(&lock_);
    if (records_.size() <= number) records_.resize(number + 1);
    LeaveCriticalSection(&lock_);
    Serve(client, stop, number);
    EnterCriticalSection(&lock_);
    records_[number].ended = true;
    LeaveCriticalSection(&lock_);
  });
  if (started) port_ = server_.port();
  return started;
}

void HttpTestServer::Stop() { server_.Stop(); }

void HttpTestServer::Script(const std::vector<HttpReply>& replies) {
  EnterCriticalSection(&lock_);
  if (!replies.empty()) replies_ = replies;
  LeaveCriticalSection(&lock_);
}

std::vector<std::string> HttpTestServer::Requests(size_t count, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    size_t ended = 0;
    while (ended < records_.size() && ended < count && records_[ended].ended) ++ended;
    std::vector<std::string> requests;
    if (ended == count || GetTickCount() - start >= timeout_ms)
      for (size_t i = 0; i < ended; ++i) requests.push_back(records_[i].received);
    LeaveCriticalSection(&lock_);
    if (ended == count || GetTickCount() - start >= timeout_ms) return requests;
    Sleep(10);
  }
}

bool HttpTestServer::RequestsArrived(size_t count, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    size_t complete = 0;
    for (const Record& record : records_) complete += RequestLength(record.received) != 0 ? 1 : 0;
    LeaveCriticalSection(&lock_);
    if (complete >= count) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(10);
  }
}

bool HttpTestServer::ReceiveSome(SOCKET client, HANDLE stop, size_t index, DWORD wait_ms) {
  if (!WaitReadableOrStop(client, stop, wait_ms)) return false;
  char buffer[65536];
  const int n = recv(client, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  EnterCriticalSection(&lock_);
  std::string& received = records_[index].received;
  const bool room = received.size() < kMaxRecorded;
  if (room) received.append(buffer, static_cast<size_t>(n));
  LeaveCriticalSection(&lock_);
  return room;
}

void HttpTestServer::Serve(SOCKET client, HANDLE stop, size_t index) {
  BOOL noDelay = TRUE;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);

  for (;;) {
    EnterCriticalSection(&lock_);
    const bool complete = RequestLength(records_[index].received) != 0;
    LeaveCriticalSection(&lock_);
    if (complete) break;
    if (!ReceiveSome(client, stop, index, kIdleLimitMs)) return;
  }

  EnterCriticalSection(&lock_);
  const HttpReply reply = replies_[index < replies_.size() ? index : replies_.size() - 1];
  LeaveCriticalSection(&lock_);

  if (!reply.silent) {
    const size_t piece = reply.piece == 0 ? reply.bytes.size() : reply.piece;
    for (size_t sent = 0; sent < reply.bytes.size() && WaitForSingleObject(stop, 0) != WAIT_OBJECT_0;) {
      const size_t rest = reply.bytes.size() - sent;
      const int n = send(client, reply.bytes.data() + sent, static_cast<int>(rest < piece ? rest : piece), 0);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
      if (reply.pauseMs != 0 && sent < reply.bytes.size()) Sleep(reply.pauseMs);
    }
    // The answer ends here; the client learns it from the closed stream.
    if (!reply.keepOpen) shutdown(client, SD_SEND);
  }
  // Keep recording until the client closes, so that every byte it sent is
  // seen and the close never resets a connection with unread data.
  while (ReceiveSome(client, stop, index, kIdleLimitMs)) {
  }
}

}  // namespace ferncrest::testing
