#include "net/tcp_client.h"

#include <cstring>

#include "net/abandonable_call.h"
#include "net/core/proxy_tunnel.h"
#include "net/host_lookup.h"
#include "net/socket_waits.h"
#include "net/system_proxy.h"
#include "net/udp_dns_query.h"
#include "settings.h"

namespace ferncrest {
namespace {

constexpr int kProxyConnectTimeoutMs = 1000;

struct Resolved {
  bool ok = false;
  uint32_t address = 0;
  std::string host;  // the dotted text when the own resolver answered
};

// What Resolve asks of the resolver of MODE; runs on a helper thread when the
// client can be cancelled, so it works only on its own copies.
Resolved LookUpWith(ResolverMode mode, const std::string& server, const std::string& host) {
  Resolved resolved;
  resolved.host = host;
  if (mode == kResolverSystem) {
    resolved.ok = SystemLookUp(host, resolved.address);
  } else if (mode == kResolverOwn) {
    try {
      DnsResult result = {};
      if (UdpDnsQuery(server.c_str(), &result, host.c_str()) == 0 && result.count > 0) {
        char text[256] = {};
        FormatIPv4(result.addresses[0], text, sizeof(text));
        // A dotted address comes back from the system resolver without a
        // look-up; a later tunnel request then names the address.
        resolved.ok = SystemLookUp(text, resolved.address);
        resolved.host = text;
      }
    } catch (...) {
      resolved.ok = false;
    }
  }
  return resolved;
}

}  // namespace

CTCPClient::~CTCPClient() { CloseSocket(); }

void CTCPClient::CloseSocket() {
  if (socket_ != INVALID_SOCKET) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

ProxyChoice CTCPClient::CurrentProxy() const {
  ProxyChoice choice;
  choice.type = proxyType_;
  choice.host = proxyHost_;
  choice.port = proxyPort_;
  return choice;
}

void CTCPClient::SetResolver(ResolverMode mode, const std::string& server) {
  resolverMode_ = mode;
  resolverServer_ = server;
}

void CTCPClient::Resolve(const std::string& host, uint16_t port) {
  host_ = host;
  port_ = port;

  const ResolverMode mode = resolverMode_;
  const std::string server = resolverServer_;
  Resolved resolved;
  if (!CallAbandonably<Resolved>(
          cancelEvent_, [mode, server, host] { return LookUpWith(mode, server, host); }, resolved) ||
      !resolved.ok) {
    throw "Can't resolve host name";
  }
  host_ = resolved.host;
  address_ = resolved.address;
  portNetwork_ = htons(port_);
}

void CTCPClient::ResolveWithFallback(const std::string& host, uint16_t port) {
  LoadResolverSettings(resolverMode_, resolverServer_);
  try {
    Resolve(host, port);
    return;
  } catch (...) {
    if (IsSet(cancelEvent_)) throw;
  }
  SetResolver(kResolverOwn, settings::kPublicDnsResolver);
  Resolve(host, port);
  SaveResolverSettings(resolverMode_, resolverServer_);
}

void CTCPClient::Connect() {
  const ProxyChoice start = LoadProxySettings();
  proxyType_ = start.type;
  proxyHost_ = start.host;
  proxyPort_ = start.port;
  try {
    ConnectOnce();
    return;
  } catch (...) {
    if (IsSet(cancelEvent_)) throw;
  }

  // A reused client alternates: system proxy, direct, system proxy, ...
  ++failureCount_;
  if (failureCount_ % 2 == 0) {
    proxyType_ = kProxyDirect;
  } else {
    // A configuration script is fetched from the network: the look-up must
    // not hold a cancelled client.
    const std::string url = "http://" + host_;
    const ProxyChoice current = CurrentProxy();
    ProxyChoice system;
    if (!CallAbandonably<ProxyChoice>(
            cancelEvent_,
            [url, current] {
              ProxyChoice choice = current;
              LookupSystemProxy(url, choice);
              return choice;
            },
            system)) {
      throw "Connect failed";
    }
    proxyType_ = system.type;
    proxyHost_ = system.host;
    proxyPort_ = system.port;
  }
  ConnectOnce();
  SaveProxySettings(CurrentProxy());
}

void CTCPClient::ConnectOnce() {
  CloseSocket();
  socket_ = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_ == INVALID_SOCKET) throw "Can't create socket";

  if (proxyType_ != kProxyDirect) {
    ConnectThroughProxy();
  } else {
    ConnectDirect();
  }

  if (recvTimeout_ != -1) ApplyTimeout(SO_RCVTIMEO, recvTimeout_);
  if (sendTimeout_ != -1) ApplyTimeout(SO_SNDTIMEO, sendTimeout_);

  if (proxyType_ == kProxyDirect) return;
  if (proxyType_ == kProxyHttpTunnel) {
    if (!ProxyHandshake()) throw "Proxy failed";
    return;
  }
  throw "Proxy not support";
}

void CTCPClient::ConnectDirect() {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = address_;
  address.sin_port = portNetwork_;
  const int timeout = sendTimeout_ > 0 ? sendTimeout_ : -1;
  // A second attempt on the same socket; one still being made is waited for.
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (ConnectWithin(socket_, address, timeout, cancelEvent_)) {
      case SocketWait::kReady:
        return;
      case SocketWait::kNoBlocking:
        throw "Can't set block";
      case SocketWait::kCancelled:
        throw "Connect failed";
      default:
        break;
    }
  }
  throw "Connect failed";
}

void CTCPClient::ConnectThroughProxy() {
  // A proxy host without an address can't be connected to either.
  uint32_t proxyAddress = 0;
  if (!LookUpHost(proxyHost_, cancelEvent_, proxyAddress)) throw "Can't connect proxy server";
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = proxyAddress;
  address.sin_port = htons(proxyPort_);
  switch (ConnectWithin(socket_, address, kProxyConnectTimeoutMs, cancelEvent_)) {
    case SocketWait::kReady:
      return;
    case SocketWait::kNoNonBlocking:
      throw "Can't set not block";
    case SocketWait::kNoBlocking:
      throw "Can't set block";
    default:
      throw "Can't connect proxy server";
  }
}

bool CTCPClient::ProxyHandshake() {
  const std::string request = BuildConnectRequest(host_, port_);
  send(socket_, request.data(), static_cast<int>(request.size()), 0);

  // The reply is read up to its blank line, one byte at a time, however the
  // proxy splits it: what follows belongs to the tunnel. At most 1023 bytes.
  std::string reply;
  while (reply.size() < kTunnelBufferSize - 1) {
    char byte = 0;
    if (!AwaitData() || recv(socket_, &byte, 1, 0) != 1) return false;
    reply.push_back(byte);
    if (reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\r\n\r\n") == 0) {
      return TunnelReplyAccepted(reply.data(), reply.size());
    }
  }
  return false;
}

bool CTCPClient::AwaitData() const {
  if (!cancelEvent_) return true;
  return WaitReadable(socket_, recvTimeout_ > 0 ? recvTimeout_ : -1, cancelEvent_) == SocketWait::kReady;
}

void CTCPClient::ApplyTimeout(int option, int ms) {
  setsockopt(socket_, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof(ms));
}

void CTCPClient::SetRecvTimeout(int ms) {
  if (ms == recvTimeout_) return;
  recvTimeout_ = ms;
  if (socket_ != INVALID_SOCKET) ApplyTimeout(SO_RCVTIMEO, ms);
}

void CTCPClient::SetSendTimeout(int ms) {
  if (ms == sendTimeout_) return;
  sendTimeout_ = ms;
  if (socket_ != INVALID_SOCKET) ApplyTimeout(SO_SNDTIMEO, ms);
}

}  // namespace ferncrest
