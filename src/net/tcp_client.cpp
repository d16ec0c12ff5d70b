#include "net/tcp_client.h"

#include <cstring>

#include "net/core/proxy_tunnel.h"
#include "net/system_proxy.h"
#include "net/udp_dns_query.h"
#include "settings.h"

namespace ferncrest {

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

  const hostent* entry = nullptr;
  if (resolverMode_ == kResolverSystem) {
    entry = gethostbyname(host_.c_str());
  } else if (resolverMode_ == kResolverOwn) {
    try {
      DnsResult result = {};
      if (UdpDnsQuery(resolverServer_.c_str(), &result, host_.c_str()) == 0 && result.count > 0) {
        char text[256] = {};
        FormatIPv4(result.addresses[0], text, sizeof(text));
        // A dotted address comes back from the system resolver without a
        // look-up; a later tunnel request then names the address.
        entry = gethostbyname(text);
        host_ = text;
      }
    } catch (...) {
      entry = nullptr;
    }
  }
  if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
      !entry->h_addr_list[0]) {
    throw "Can't resolve host name";
  }
  std::memcpy(&address_, entry->h_addr_list[0], sizeof(address_));
  portNetwork_ = htons(port_);
}

void CTCPClient::ResolveWithFallback(const std::string& host, uint16_t port) {
  LoadResolverSettings(resolverMode_, resolverServer_);
  try {
    Resolve(host, port);
    return;
  } catch (...) {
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
  }

  // A reused client alternates: system proxy, direct, system proxy, ...
  ++failureCount_;
  if (failureCount_ % 2 == 0) {
    proxyType_ = kProxyDirect;
  } else {
    ProxyChoice system = CurrentProxy();
    LookupSystemProxy("http://" + host_, system);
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
  const sockaddr* target = reinterpret_cast<const sockaddr*>(&address);
  if (connect(socket_, target, sizeof(address)) == 0) return;
  if (connect(socket_, target, sizeof(address)) == 0) return;
  throw "Connect failed";
}

void CTCPClient::ConnectThroughProxy() {
  u_long nonBlocking = 1;
  if (ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) throw "Can't set not block";

  // A proxy host without an address can't be connected to either.
  const hostent* entry = gethostbyname(proxyHost_.c_str());
  if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
      !entry->h_addr_list[0]) {
    throw "Can't connect proxy server";
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr.s_addr, entry->h_addr_list[0], sizeof(address.sin_addr.s_addr));
  address.sin_port = htons(proxyPort_);

  if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval wait = {1, 0};
    if (select(0, nullptr, &writable, nullptr, &wait) <= 0) throw "Can't connect proxy server";
    int error = 0;
    int length = sizeof(error);
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
      throw "Can't connect proxy server";
    }
  }

  u_long blocking = 0;
  if (ioctlsocket(socket_, FIONBIO, &blocking) != 0) throw "Can't set block";
}

bool CTCPClient::ProxyHandshake() {
  const std::string request = BuildConnectRequest(host_, port_);
  send(socket_, request.data(), static_cast<int>(request.size()), 0);

  char reply[kTunnelBufferSize] = {};
  const int received = recv(socket_, reply, sizeof(reply) - 1, 0);
  if (received <= 0) return false;
  return TunnelReplyAccepted(reply, static_cast<size_t>(received));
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
