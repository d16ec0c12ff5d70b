#include "support/loopback_tcp_server.h"

#include <memory>
#include <utility>

namespace ferncrest::testing {
namespace {

// Enough for every connection a suite opens at once (the download workers).
constexpr int kBacklog = 32;
// A connection's handler sees the stop event within its own poll interval.
constexpr DWORD kConnectionStopWaitMs = 10000;

}  // namespace

LoopbackTcpServer::LoopbackTcpServer() { InitializeCriticalSection(&lock_); }

LoopbackTcpServer::~LoopbackTcpServer() {
  Stop();
  DeleteCriticalSection(&lock_);
}

bool LoopbackTcpServer::Start(const char* address, uint16_t port, Handler handler) {
  return Start(address, port, [handler = std::move(handler)](SOCKET connection, HANDLE stop, size_t) {
    handler(connection, stop);
  });
}

bool LoopbackTcpServer::Start(const char* address, uint16_t port, NumberedHandler handler) {
  if (!IsLoopbackAddress(address) || acceptor_.Running()) return false;
  handler_ = std::move(handler);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  BOOL reuse = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
  sockaddr_in bound = LoopbackAddress(address, port);
  int length = sizeof(bound);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || listen(listener_, kBacklog) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      !acceptor_.Start([this](HANDLE stop) { AcceptLoop(stop); })) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  address_ = address;
  port_ = ntohs(bound.sin_port);
  return true;
}

void LoopbackTcpServer::Stop() {
  acceptor_.Stop();
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  std::vector<HANDLE> connections;
  EnterCriticalSection(&lock_);
  connections.swap(connections_);
  LeaveCriticalSection(&lock_);
  for (HANDLE thread : connections) {
    WaitForSingleObject(thread, kConnectionStopWaitMs);
    CloseHandle(thread);
  }
}

int LoopbackTcpServer::Accepted() {
  EnterCriticalSection(&lock_);
  const int accepted = accepted_;
  LeaveCriticalSection(&lock_);
  return accepted;
}

void LoopbackTcpServer::AcceptLoop(HANDLE stop) {
  while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
    if (!WaitReadableOrStop(listener_, stop, 100)) continue;
    SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    auto* start = new ConnectionStart{&handler_, connection, stop, static_cast<size_t>(Accepted())};
    HANDLE thread = CreateThread(nullptr, 0, ConnectionMain, start, 0, nullptr);
    if (!thread) {
      closesocket(connection);
      delete start;
      continue;
    }
    EnterCriticalSection(&lock_);
    connections_.push_back(thread);
    ++accepted_;
    LeaveCriticalSection(&lock_);
  }
}

DWORD WINAPI LoopbackTcpServer::ConnectionMain(void* parameter) {
  std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(parameter));
  (*start->handler)(start->connection, start->stop, start->number);
  closesocket(start->connection);
  return 0;
}

}  // namespace ferncrest::testing
