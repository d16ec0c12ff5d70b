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
// A client given a cancel event (SetCancelEvent) gives up within a few tens of
// milliseconds once the event is set, whatever it waits for: name look-ups and
// the proxy configuration script run on helper threads it stops waiting for
// (abandonable_call.h), connections are made without blocking (socket_waits.h)
// and the tunnel's reply is waited for in slices. Cancelled steps fail with the
// step's own text. A direct connection waits at most the send time-out (when
// one is set); one through a proxy at most 1 s.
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

  // A manual-reset event whose owner outlives every use of this client; once
  // set, every wait of the client ends (null: none, the default).
  void SetCancelEvent(HANDLE event) { cancelEvent_ = event; }
  HANDLE CancelEvent() const { return cancelEvent_; }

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

  // Before a receive on the socket: with a cancel event, waits in slices until
  // data (or the peer's close) is there, at most the receive time-out; false
  // when the event was set or the time-out passed, as the receive itself
  // would fail. Without a cancel event true at once: the receive waits alone.
  bool AwaitData() const;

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
  HANDLE cancelEvent_ = nullptr;

 private:
  void ConnectThroughProxy();
  void ConnectDirect();
  void ApplyTimeout(int option, int ms);
};

}  // namespace ferncrest
