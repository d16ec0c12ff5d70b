// The proxy choice a connection is made with, and the rule that reads one from
// a proxy list text as Windows gives it ("host:port", "http=host:port;https=...").
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

// 0 direct, 1 HTTP proxy reached with a CONNECT tunnel; 2 and 3 are known
// kinds the client does not support.
using ProxyType = int;
constexpr ProxyType kProxyDirect = 0;
constexpr ProxyType kProxyHttpTunnel = 1;

struct ProxyChoice {
  ProxyType type = kProxyDirect;
  std::string host;
  uint16_t port = 0;
};

// Reads LIST (UTF-8) into CHOICE: every piece between ";" whose scheme is
// "http" or empty, whose host is not empty and whose port reads (below) makes
// CHOICE type 1 with that host and port; the last such piece wins. When no
// piece qualifies CHOICE is left as it was. True when a piece was taken.
bool ReadProxyList(const std::string& list, ProxyChoice& choice);

// The port text of a piece read as a decimal number the way "%lld" reads it
// (leading blanks, a sign, digits; what follows them is ignored) into *PORT.
// False, and *PORT unchanged, when there is no number or it is outside
// 1..65535: such a port would otherwise wrap to another one.
bool ReadProxyPort(const std::string& text, uint16_t* port);

}  // namespace ferncrest
