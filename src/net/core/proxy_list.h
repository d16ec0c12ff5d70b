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
// "http" or empty and whose host is not empty makes CHOICE type 1 with that
// host and port; the last such piece wins. When no piece qualifies CHOICE is
// left as it was. True when a piece was taken.
bool ReadProxyList(const std::string& list, ProxyChoice& choice);

// The port text of a piece read as a decimal number the way "%lld" reads it
// (leading blanks, a sign, digits; 0 when there is no number), kept to 16 bits.
uint16_t ReadProxyPort(const std::string& text);

}  // namespace ferncrest
