#include "net/core/proxy_list.h"

namespace ferncrest {

bool ReadProxyPort(const std::string& text, uint16_t* port) {
  constexpr unsigned long kMaxPort = 65535;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Any number beyond the largest port is refused, so the digits need only be
  // followed that far.
  unsigned long value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (value <= kMaxPort) value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (negative || !digits || value == 0 || value > kMaxPort) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ReadProxyList(const std::string& list, ProxyChoice& choice) {
  bool taken = false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string piece = list.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;

    const size_t equals = piece.find('=');
    const std::string scheme = equals == std::string::npos ? std::string() : piece.substr(0, equals);
    const std::string rest = equals == std::string::npos ? piece : piece.substr(equals + 1);
    const size_t colon = rest.find(':');
    const std::string host = rest.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (host.empty()) continue;
    if (scheme != "http" && !scheme.empty()) continue;
    uint16_t number = 0;
    if (!ReadProxyPort(port, &number)) continue;

    choice.type = kProxyHttpTunnel;
    choice.host = host;
    choice.port = number;
    taken = true;
  }
  return taken;
}

}  // namespace ferncrest
