// CTCPClient: the one place where TCP connections are opened. It resolves a
// host (system resolver or the own UDP resolver), connects directly or
// through an HTTP CONNECT tunnel, applies the time-outs, and after a failed
// attempt changes its proxy choice for the next one: the system's proxy and
// a direct connection alternate, and a choice that worked is published in
// NetworkSettings for every later client.
//
// Failures are thrown as constant texts (const char*): "Can't resolve host
// name", "Can't create socket", "Can't set not block", "Can't connect proxy
// server", "Can't set block", "Connect failed", "Proxy failed", "Proxy not
// support".
//
// Sending and receiving belong to the derived classes, on Socket().
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "net/core/proxy_list.h"
#include "net/network_settings.h"

namespace ferncrest {

class CTCPClient {
 public:
  CTCPClient() = default;
  virtual ~CTCPClient();
  CTCPClient(const CTCPClient&) = delete;
  CTCPClient& operator=(const CTCPClient&) = delete;

  // Stores HOST and PORT and finds the IPv4 address with the current
  // resolver mode. In mode 1 the host becomes the dotted address text.
  void Resolve(const std::string& host, uint16_t port);

  // Connects with the proxy choice of NetworkSettings, falling back once to
  // the system's proxy or to a direct connection (alternating over the
  // client's life). The socket is connected and blocking on return.
  void Connect();

  // One attempt with the client's current proxy choice.
  void ConnectOnce();

  // The CONNECT exchange on a socket connected to the proxy.
  bool ProxyHandshake();

  // Milliseconds; -1 means not set. Applied at once when a socket is open
  // and to every new socket after it connects.
  void SetRecvTimeout(int ms);
  void SetSendTimeout(int ms);

  // The resolver the next Resolve uses.
  void SetResolver(ResolverMode mode, const std::string& server);

  SOCKET Socket() const { return socket_; }
  const std::string& Host() const { return host_; }
  uint32_t Address() const { return address_; }  // network order
  uint16_t Port() const { return port_; }
  int FailureCount() const { return failureCount_; }
  ProxyChoice CurrentProxy() const;
  ResolverMode CurrentResolverMode() const { return resolverMode_; }
  const std::string& CurrentResolverServer() const { return resolverServer_; }

 protected:
  // What the derived classes' constructors do: copy the resolver choice from
  // NetworkSettings and Resolve; when that fails, switch to the own resolver
  // asking the built-in public resolver, Resolve again (a second failure
  // propagates) and store that resolver for all later clients.
  void ResolveWithFallback(const std::string& host, uint16_t port);

  void CloseSocket();

  std::string host_;
  uint32_t address_ = INADDR_NONE;
  uint16_t port_ = 0;
  uint16_t portNetwork_ = 0;
  int recvTimeout_ = -1;
  int sendTimeout_ = -1;
  int failureCount_ = 0;
  SOCKET socket_ = INVALID_SOCKET;
  ProxyType proxyType_ = kProxyDirect;
  std::string proxyHost_;
  uint16_t proxyPort_ = 0;
  ResolverMode resolverMode_ = kResolverSystem;
  std::string resolverServer_;

 private:
  void ConnectThroughProxy();
  void ConnectDirect();
  void ApplyTimeout(int option, int ms);
};

}  // namespace ferncrest
