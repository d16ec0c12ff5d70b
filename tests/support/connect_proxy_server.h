// In-process TCP peers on loopback for the TCP client's tests (on the generic
// listener of loopback_tcp_server.h): an HTTP CONNECT proxy with scripted
// answers that tunnels to loopback targets, an echo target, a one-file HTTP
// server (for proxy configuration scripts), the user's system proxy setting,
// and a logger that records events.
//
// Every server binds an address of 127.0.0.0/8 with a port of its own (0
// lets the system choose), and every wait is bounded. Winsock must be
// started by the suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/logger_server.h"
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

// Sets the current user's Internet connection settings (the binary
// DefaultConnectionSettings value that WinHTTP reads) for its lifetime and
// puts the earlier value back, or removes it, afterwards.
class SystemProxySetting {
 public:
  // MANUAL: proxy list text ("" for none); SCRIPT: configuration script URL.
  SystemProxySetting(const std::string& manual, const std::string& script);
  ~SystemProxySetting();
  SystemProxySetting(const SystemProxySetting&) = delete;
  SystemProxySetting& operator=(const SystemProxySetting&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool hadValue_ = false;
  std::vector<unsigned char> earlier_;
};

// Stands in for the logger service behind a test's network record: keeps
// every event it is asked to send with its properties. Thread-safe.
class RecordingLogger : public ILoggerServer {
 public:
  struct Event {
    std::string name;
    std::map<std::string, std::string> strings;
    std::map<std::string, int> ints;
  };

  RecordingLogger();
  ~RecordingLogger();
  RecordingLogger(const RecordingLogger&) = delete;
  RecordingLogger& operator=(const RecordingLogger&) = delete;

  std::vector<Event> Events();

  bool TrackEvent(const std::string& name) override;
  void ClearProperties() override;
  void SetIntProperty(const char* name, int value) override;
  void SetBoolProperty(const char*, bool) override {}
  void SetStringProperty(const char* name, const char* value) override;

  bool ReportAction(const std::string&, const std::string&, const std::string&) override { return false; }
  bool ReportCrash(int, const std::string&, const std::string&, const std::string&, const std::string&,
                   std::vector<std::string>) override {
    return false;
  }
  bool ReportLaunch(int, const std::string&, const std::string&, const std::string&) override { return false; }
  std::string BuildRequestData(int, const std::string&) override { return std::string(); }
  std::string DecryptResponse(const std::string&) override { return std::string(); }
  std::string GetMid() override { return std::string(); }
  std::string GetMidEx(int) override { return std::string(); }
  bool Reinitialize() override { return false; }
  bool Shutdown() override { return false; }
  bool OpenUrl(const char*) override { return false; }
  int CallExtension(const std::string&, const std::string&, int, int, int) override { return 0; }

 private:
  CRITICAL_SECTION lock_;
  std::map<DWORD, Event> building_;  // by thread, like the real service
  std::vector<Event> events_;
};

}  // namespace ferncrest::testing
