// A scripted HTTP CONNECT proxy on loopback for the TCP client's tests (on
// the accept loop of loopback_tcp_server.h): answers each CONNECT as told and
// tunnels to loopback targets named by address.
//
// It binds an address of 127.0.0.0/8 with a port of its own (0 lets the
// system choose), and every wait is bounded. Winsock must be started by the
// suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback_tcp_server.h"

namespace ferncrest::testing {

// What the scripted proxy answers to a CONNECT request.
enum class ProxyAnswer {
  kTunnel,      // "HTTP/1.1 200 Connection established", then relays to the target
  kTunnelInPieces,  // the same, the reply's status line, a header line and the blank line
                    // in three sends 100 ms apart
  kAuthNeeded,  // "HTTP/1.1 407 Proxy Authentication Required" and close
  kShortReply,  // "HTTP/1.1 20" (11 characters) and close
  kClose,       // close without a byte
};

class ConnectProxyServer {
 public:
  ConnectProxyServer();
  ~ConnectProxyServer();
  ConnectProxyServer(const ConnectProxyServer&) = delete;
  ConnectProxyServer& operator=(const ConnectProxyServer&) = delete;

  bool Start(const char* address, uint16_t port = 0);
  void Stop() { server_.Stop(); }
  void Answer(ProxyAnswer answer);

  const std::string& address() const { return server_.address(); }
  uint16_t port() const { return server_.port(); }
  // Every request head received (up to its blank line), in order.
  std::vector<std::string> Requests();
  int Accepted() { return server_.Accepted(); }

 private:
  void Serve(SOCKET client, HANDLE stop);

  CRITICAL_SECTION lock_;
  ProxyAnswer answer_ = ProxyAnswer::kTunnel;
  std::vector<std::string> requests_;
  LoopbackTcpServer server_;  // last: stopped before the rest goes
};

}  // namespace ferncrest::testing
