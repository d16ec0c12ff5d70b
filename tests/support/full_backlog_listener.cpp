#include "support/full_backlog_listener.h"

#include "support/loopback_sockets.h"

namespace ferncrest::testing {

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
