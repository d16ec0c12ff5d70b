// A listener on a loopback address that never accepts, with its backlog
// filled by connections of its own, so that a further connection is not
// completed: the peer that is slow to accept. Winsock must be started by the
// suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace ferncrest::testing {

class FullBacklogListener {
 public:
  FullBacklogListener() = default;
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  // ADDRESS must be on 127.0.0.0/8; the port is the system's choice. False
  // when the backlog could not be seen full within the bounded attempts.
  bool Start(const char* address);
  uint16_t port() const { return port_; }
  // Accepts everything queued (so a pending connection would now complete).
  void Drain();

 private:
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<SOCKET> fillers_;
  uint16_t port_ = 0;
};

}  // namespace ferncrest::testing
