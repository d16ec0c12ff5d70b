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
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  replies_.push_back(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
}

HttpTestServer::~HttpTestServer() {
  Stop();
  CloseHandle(stop_);
  DeleteCriticalSection(&lock_);
}

bool HttpTestServer::Start() {
  if (acceptThread_ != nullptr || std::strncmp(address_, "127.", 4) != 0) return false;
  ResetEvent(stop_);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  BOOL reuse = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<u_short>(port_));
  local.sin_addr.s_addr = inet_addr(address_);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener_, 16) != 0) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  acceptThread_ = CreateThread(nullptr, 0, AcceptMain, this, 0, nullptr);
  return acceptThread_ != nullptr;
}

void HttpTestServer::Stop() {
  SetEvent(stop_);
  if (acceptThread_ != nullptr) {
    WaitForSingleObject(acceptThread_, INFINITE);  // wakes every 50 ms
    CloseHandle(acceptThread_);
    acceptThread_ = nullptr;
  }
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  std::vector<Connection*> connections;
  EnterCriticalSection(&lock_);
  connections.swap(connections_);
  LeaveCriticalSection(&lock_);
  for (Connection* c : connections) {
    WaitForSingleObject(c->thread, INFINITE);  // sees the stop event within 50 ms
    CloseHandle(c->thread);
    delete c;
  }
}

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

bool HttpTestServer::Stopping() const { return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }

DWORD WINAPI HttpTestServer::AcceptMain(void* self) {
  static_cast<HttpTestServer*>(self)->AcceptLoop();
  return 0;
}

void HttpTestServer::AcceptLoop() {
  while (!Stopping()) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval wait = {0, 50000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    EnterCriticalSection(&lock_);
    const bool full = records_.size() >= kMaxConnections;
    size_t index = records_.size();
    if (!full) records_.emplace_back();
    LeaveCriticalSection(&lock_);
    if (full) {
      closesocket(client);
      continue;
    }
    auto* connection = new Connection{this, client, index, nullptr};
    EnterCriticalSection(&lock_);
    connections_.push_back(connection);
    // Created under the lock so Stop never sees a connection without its thread.
    connection->thread = CreateThread(nullptr, 0, ConnectionMain, connection, 0, nullptr);
    if (connection->thread == nullptr) {
      connections_.pop_back();
      records_[index].ended = true;
      closesocket(client);
      delete connection;
    }
    LeaveCriticalSection(&lock_);
  }
}

DWORD WINAPI HttpTestServer::ConnectionMain(void* parameter) {
  Connection* c = static_cast<Connection*>(parameter);
  c->server->Serve(c->socket, c->index);
  closesocket(c->socket);
  EnterCriticalSection(&c->server->lock_);
  c->server->records_[c->index].ended = true;
  LeaveCriticalSection(&c->server->lock_);
  return 0;
}

bool HttpTestServer::ReceiveSome(SOCKET client, size_t index, DWORD wait_ms) {
  const DWORD start = GetTickCount();
  while (!Stopping()) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    timeval wait = {0, 50000};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready < 0) return false;
    if (ready == 0) {
      if (GetTickCount() - start >= wait_ms) return false;
      continue;
    }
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
  return false;
}

void HttpTestServer::Serve(SOCKET client, size_t index) {
  BOOL noDelay = TRUE;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);

  for (;;) {
    EnterCriticalSection(&lock_);
    const bool complete = RequestLength(records_[index].received) != 0;
    LeaveCriticalSection(&lock_);
    if (complete) break;
    if (!ReceiveSome(client, index, kIdleLimitMs)) return;
  }

  EnterCriticalSection(&lock_);
  const HttpReply reply = replies_[index < replies_.size() ? index : replies_.size() - 1];
  LeaveCriticalSection(&lock_);

  if (!reply.silent) {
    const size_t piece = reply.piece == 0 ? reply.bytes.size() : reply.piece;
    for (size_t sent = 0; sent < reply.bytes.size() && !Stopping();) {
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
  while (ReceiveSome(client, index, kIdleLimitMs)) {
  }
}

}  // namespace ferncrest::testing
