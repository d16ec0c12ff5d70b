// The accept loop every TCP test server runs on: a listener on a loopback
// address that serves each connection on a thread of its own, and stops the
// loop and every connection together.
//
// Every server binds an address of 127.0.0.0/8 with a port of its own (0
// lets the system choose), and every wait is bounded. Winsock must be
// started by the suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/loopback_sockets.h"
#include "support/stoppable_thread.h"

namespace ferncrest::testing {

// Accepts on ADDRESS:PORT and runs HANDLER(socket, stop event) on a thread per
// connection; the handler owns nothing: the socket is closed after it returns.
class LoopbackTcpServer {
 public:
  using Handler = std::function<void(SOCKET connection, HANDLE stop)>;
  // NUMBER counts the connections in the order they were accepted, from 0.
  using NumberedHandler = std::function<void(SOCKET connection, HANDLE stop, size_t number)>;

  LoopbackTcpServer();
  virtual ~LoopbackTcpServer();
  LoopbackTcpServer(const LoopbackTcpServer&) = delete;
  LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

  // ADDRESS must be on 127.0.0.0/8. False when it can't listen.
  bool Start(const char* address, uint16_t port, Handler handler);
  bool Start(const char* address, uint16_t port, NumberedHandler handler);
  // Ends the accept loop and every connection (their handlers see STOP set).
  void Stop();

  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  int Accepted();

 private:
  struct ConnectionStart {
    NumberedHandler* handler;
    SOCKET connection;
    HANDLE stop;
    size_t number;
  };

  void AcceptLoop(HANDLE stop);
  static DWORD WINAPI ConnectionMain(void* parameter);

  CRITICAL_SECTION lock_;
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<HANDLE> connections_;
  NumberedHandler handler_;
  std::string address_;
  uint16_t port_ = 0;
  int accepted_ = 0;
  StoppableThread acceptor_;  // its stop event is every connection's too
};

}  // namespace ferncrest::testing
