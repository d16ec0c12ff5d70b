// A one-file HTTP server on loopback (on the accept loop of
// loopback_tcp_server.h), for proxy configuration scripts. Winsock must be
// started by the suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "support/loopback_tcp_server.h"

namespace ferncrest::testing {

// Answers every request with 200 and BODY (Content-Type: CONTENT_TYPE).
class FileHttpServer {
 public:
  bool Start(const char* address, const std::string& body, const std::string& contentType, uint16_t port = 0);
  void Stop() { server_.Stop(); }
  const std::string& address() const { return server_.address(); }
  uint16_t port() const { return server_.port(); }
  int Accepted() { return server_.Accepted(); }

 private:
  LoopbackTcpServer server_;
  std::string response_;
};

}  // namespace ferncrest::testing
