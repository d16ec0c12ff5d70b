// A TCP listener on a loopback address that serves every connection on its
// own thread, a listener whose backlog is kept full so that it accepts
// nothing, and the socket helpers of the test peers.
//
// Every server binds an address of 127.0.0.0/8 with a port of its own (0
// lets the system choose), and every wait is bounded. Winsock must be
// started by the suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferncrest::testing {

// Accepts on ADDRESS:PORT and runs HANDLER(socket, stop event) on a thread per
// connection; the handler owns nothing: the socket is closed after it returns.
class LoopbackTcpServer {
 public:
  using Handler = std::function<void(SOCKET connection, HANDLE stop)>;

  LoopbackTcpServer();
  virtual ~LoopbackTcpServer();
  LoopbackTcpServer(const LoopbackTcpServer&) = delete;
  LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

  // ADDRESS must be on 127.0.0.0/8. False when it can't listen.
  bool Start(const char* address, uint16_t port, Handler handler);
  // Ends the accept loop and every connection (their handlers see STOP set).
  void Stop();

  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  int Accepted();

 private:
  static DWORD WINAPI AcceptMain(void* self);
  static DWORD WINAPI ConnectionMain(void* parameter);

  CRITICAL_SECTION lock_;
  SOCKET listener_ = INVALID_SOCKET;
  HANDLE stop_ = nullptr;
  HANDLE acceptThread_ = nullptr;
  std::vector<HANDLE> connections_;
  Handler handler_;
  std::string address_;
  uint16_t port_ = 0;
  int accepted_ = 0;
};

// A listener that never accepts, with its backlog filled by connections of
// its own, so that a further connection is not completed. Ready() is false
// when the backlog could not be seen full within the bounded attempts.
class FullBacklogListener {
 public:
  FullBacklogListener() = default;
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  bool Start(const char* address);
  uint16_t port() const { return port_; }
  // Accepts everything queued (so a pending connection would now complete).
  void Drain();

 private:
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<SOCKET> fillers_;
  uint16_t port_ = 0;
};

// True when ADDRESS is a dotted address on 127.0.0.0/8.
bool IsLoopbackAddress(const char* address);

// Reads from S until "\r\n\r\n" (at most LIMIT bytes, each receive waiting at
// most TIMEOUT_MS). The head including its blank line, or empty.
std::string ReadRequestHead(SOCKET s, size_t limit = 8192, DWORD timeout_ms = 5000);

bool SendAllBytes(SOCKET s, const std::string& bytes);

// Waits until S is readable, STOP (may be null) is set or TIMEOUT_MS passed;
// true when readable.
bool WaitReadableOrStop(SOCKET s, HANDLE stop, DWORD timeout_ms);

// A socket address of ADDRESS (dotted) and PORT.
sockaddr_in LoopbackAddress(const char* address, uint16_t port);

}  // namespace ferncrest::testing
