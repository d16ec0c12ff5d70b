#include "support/connect_proxy_server.h"

#include <cstdio>

namespace ferncrest::testing {
namespace {

// No test conversation lasts longer; a relay ends by itself then.
constexpr DWORD kConversationLimitMs = 30000;
constexpr long kPollMicroseconds = 50 * 1000;

bool Stopped(HANDLE stop) { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

// Relays bytes between A and B until one side closes, STOP is set or the
// conversation limit passes.
void Relay(SOCKET a, SOCKET b, HANDLE stop) {
  const DWORD begin = GetTickCount();
  char buffer[16384];
  while (!Stopped(stop) && GetTickCount() - begin < kConversationLimitMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(a, &readable);
    FD_SET(b, &readable);
    timeval wait = {0, kPollMicroseconds};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready < 0) return;
    if (ready == 0) continue;
    for (SOCKET from : {a, b}) {
      if (!FD_ISSET(from, &readable)) continue;
      const int n = recv(from, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      if (!SendAllBytes(from == a ? b : a, std::string(buffer, static_cast<size_t>(n)))) return;
    }
  }
}

}  // namespace

ConnectProxyServer::ConnectProxyServer() { InitializeCriticalSection(&lock_); }

ConnectProxyServer::~ConnectProxyServer() {
  server_.Stop();
  DeleteCriticalSection(&lock_);
}

bool ConnectProxyServer::Start(const char* address, uint16_t port) {
  return server_.Start(address, port, [this](SOCKET client, HANDLE stop) { Serve(client, stop); });
}

void ConnectProxyServer::Answer(ProxyAnswer answer) {
  EnterCriticalSection(&lock_);
  answer_ = answer;
  LeaveCriticalSection(&lock_);
}

std::vector<std::string> ConnectProxyServer::Requests() {
  EnterCriticalSection(&lock_);
  std::vector<std::string> requests = requests_;
  LeaveCriticalSection(&lock_);
  return requests;
}

void ConnectProxyServer::Serve(SOCKET client, HANDLE stop) {
  const std::string head = ReadRequestHead(client);
  EnterCriticalSection(&lock_);
  requests_.push_back(head);
  const ProxyAnswer answer = answer_;
  LeaveCriticalSection(&lock_);
  if (head.empty()) return;

  switch (answer) {
    case ProxyAnswer::kClose:
      return;
    case ProxyAnswer::kShortReply:
      SendAllBytes(client, "HTTP/1.1 20");
      return;
    case ProxyAnswer::kAuthNeeded:
      SendAllBytes(client,
                   "HTTP/1.1 407 Proxy Authentication Required\r\n"
                   "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n");
      return;
    case ProxyAnswer::kTunnel:
    case ProxyAnswer::kTunnelInPieces:
      break;
  }

  // Only loopback targets named by address are tunnelled to.
  char host[64] = {};
  unsigned port = 0;
  if (std::sscanf(head.c_str(), "CONNECT %63[0-9.]:%u HTTP/1.", host, &port) != 2 || port > 65535 ||
      !IsLoopbackAddress(host)) {
    SendAllBytes(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n");
    return;
  }
  SOCKET target = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (target == INVALID_SOCKET) return;
  const sockaddr_in address = LoopbackAddress(host, static_cast<uint16_t>(port));
  if (connect(target, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    SendAllBytes(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n");
  } else if (answer == ProxyAnswer::kTunnelInPieces) {
    bool sent = true;
    for (const char* piece : {"HTTP/1.1 200 Connection established\r\n", "Proxy-agent: test\r\n", "\r\n"}) {
      if (!sent) break;
      if (piece[0] != 'H') Sleep(100);
      sent = SendAllBytes(client, piece);
    }
    if (sent) Relay(client, target, stop);
  } else if (SendAllBytes(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    Relay(client, target, stop);
  }
  closesocket(target);
}

}  // namespace ferncrest::testing
