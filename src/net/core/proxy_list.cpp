#include "net/core/proxy_list.h"

#include <climits>

namespace ferncrest {

uint16_t ReadProxyPort(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Saturates like the C library's reading of an out-of-range number.
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude > (ULLONG_MAX - 9) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
  }
  long long value;
  if (negative) {
    value = (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1)
                ? LLONG_MIN
                : static_cast<long long>(0 - magnitude);
  } else {
    value = (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX)) ? LLONG_MAX
                                                                                 : static_cast<long long>(magnitude);
  }
  return static_cast<uint16_t>(static_cast<unsigned long long>(value));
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

    choice.type = kProxyHttpTunnel;
    choice.host = host;
    choice.port = ReadProxyPort(port);
    taken = true;
  }
  return taken;
}

}  // namespace ferncrest
