// An echo target on loopback for the TCP client's tests (on the accept loop
// of loopback_tcp_server.h). Winsock must be started by the suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "support/loopback_tcp_server.h"

namespace ferncrest::testing {

// Sends GREETING on every connection, then echoes what it receives.
class EchoServer {
 public:
  bool Start(const char* address, const std::string& greeting, uint16_t port = 0);
  void Stop() { server_.Stop(); }
  const std::string& address() const { return server_.address(); }
  uint16_t port() const { return server_.port(); }
  int Accepted() { return server_.Accepted(); }

 private:
  LoopbackTcpServer server_;
  std::string greeting_;
};

}  // namespace ferncrest::testing
