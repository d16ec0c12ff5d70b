#include "support/loopback_tcp_server.h"

#include <cstdio>
#include <memory>

namespace ferncrest::testing {
namespace {

constexpr long kPollMicroseconds = 50 * 1000;

struct ConnectionStart {
  LoopbackTcpServer::Handler* handler;
  SOCKET connection;
  HANDLE stop;
};

bool Stopped(HANDLE stop) { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

bool WaitReadableOrStop(SOCKET s, HANDLE stop, DWORD timeout_ms) {
  const DWORD begin = GetTickCount();
  while (!stop || !Stopped(stop)) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait = {0, kPollMicroseconds};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready != 0) return ready > 0;
    if (GetTickCount() - begin >= timeout_ms) return false;
  }
  return false;
}

sockaddr_in LoopbackAddress(const char* address, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(address);
  a.sin_port = htons(port);
  return a;
}

bool IsLoopbackAddress(const char* address) {
  if (!address) return false;
  unsigned parts[4];
  char tail;
  if (std::sscanf(address, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) return false;
  for (unsigned part : parts)
    if (part > 255) return false;
  return parts[0] == 127;
}

std::string ReadRequestHead(SOCKET s, size_t limit, DWORD timeout_ms) {
  std::string head;
  while (head.size() < limit) {
    if (!WaitReadableOrStop(s, nullptr, timeout_ms)) return std::string();
    char c;
    if (recv(s, &c, 1, 0) != 1) return std::string();
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
  }
  return std::string();
}

bool SendAllBytes(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// --- LoopbackTcpServer ------------------------------------------------------

LoopbackTcpServer::LoopbackTcpServer() {
  InitializeCriticalSection(&lock_);
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

LoopbackTcpServer::~LoopbackTcpServer() {
  Stop();
  CloseHandle(stop_);
  DeleteCriticalSection(&lock_);
}

bool LoopbackTcpServer::Start(const char* address, uint16_t port, Handler handler) {
  if (!IsLoopbackAddress(address) || acceptThread_) return false;
  ResetEvent(stop_);
  handler_ = std::move(handler);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  BOOL reuse = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
  sockaddr_in bound = LoopbackAddress(address, port);
  int length = sizeof(bound);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  address_ = address;
  port_ = ntohs(bound.sin_port);
  acceptThread_ = CreateThread(nullptr, 0, AcceptMain, this, 0, nullptr);
  return acceptThread_ != nullptr;
}

void LoopbackTcpServer::Stop() {
  SetEvent(stop_);
  if (acceptThread_) {
    WaitForSingleObject(acceptThread_, 10000);
    CloseHandle(acceptThread_);
    acceptThread_ = nullptr;
  }
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  std::vector<HANDLE> connections;
  EnterCriticalSection(&lock_);
  connections.swap(connections_);
  LeaveCriticalSection(&lock_);
  for (HANDLE thread : connections) {
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }
}

int LoopbackTcpServer::Accepted() {
  EnterCriticalSection(&lock_);
  const int accepted = accepted_;
  LeaveCriticalSection(&lock_);
  return accepted;
}

DWORD WINAPI LoopbackTcpServer::AcceptMain(void* self) {
  auto* server = static_cast<LoopbackTcpServer*>(self);
  while (!Stopped(server->stop_)) {
    if (!WaitReadableOrStop(server->listener_, server->stop_, 100)) continue;
    SOCKET connection = accept(server->listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    auto* start = new ConnectionStart{&server->handler_, connection, server->stop_};
    HANDLE thread = CreateThread(nullptr, 0, ConnectionMain, start, 0, nullptr);
    if (!thread) {
      closesocket(connection);
      delete start;
      continue;
    }
    EnterCriticalSection(&server->lock_);
    server->connections_.push_back(thread);
    ++server->accepted_;
    LeaveCriticalSection(&server->lock_);
  }
  return 0;
}

DWORD WINAPI LoopbackTcpServer::ConnectionMain(void* parameter) {
  std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(parameter));
  (*start->handler)(start->connection, start->stop);
  closesocket(start->connection);
  return 0;
}

// --- FullBacklogListener -------------------------------------------------------

FullBacklogListener::~FullBacklogListener() {
  for (SOCKET s : fillers_) closesocket(s);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

bool FullBacklogListener::Start(const char* address) {
  if (!IsLoopbackAddress(address)) return false;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  sockaddr_in bound = LoopbackAddress(address, 0);
  int length = sizeof(bound);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return false;
  }
  port_ = ntohs(bound.sin_port);

  // Connect until one connection is left pending: the queue is then full.
  for (int attempt = 0; attempt < 64; ++attempt) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    fillers_.push_back(s);
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    connect(s, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = {0, 300 * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0) return true;
    if (ready < 0 || FD_ISSET(s, &failed)) return false;
  }
  return false;
}

void FullBacklogListener::Drain() {
  u_long nonBlocking = 1;
  ioctlsocket(listener_, FIONBIO, &nonBlocking);
  for (int i = 0; i < 128; ++i) {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) break;
    fillers_.push_back(s);
  }
}

}  // namespace ferncrest::testing
