#include "net/core/proxy_tunnel.h"

#include <cstdio>
#include <cstring>

namespace ferncrest {

std::string BuildConnectRequest(const std::string& host, uint16_t port) {
  char buffer[kTunnelBufferSize] = {};
  int written = std::snprintf(buffer, sizeof(buffer), "CONNECT %s:%d HTTP/1.1\r\n\r\n", host.c_str(),
                              static_cast<int>(port));
  if (written < 0) return std::string();
  return std::string(buffer, std::strlen(buffer));
}

std::string TunnelReplyStatus(const char* reply, size_t length) {
  if (!reply) return std::string();
  // The reply is read as text: it ends at its first NUL byte.
  const void* nul = std::memchr(reply, '\0', length);
  const size_t text = nul ? static_cast<size_t>(static_cast<const char*>(nul) - reply) : length;
  if (text <= 11) return std::string();
  return std::string(reply + 9, 3);
}

bool TunnelReplyAccepted(const char* reply, size_t length) {
  const std::string status = TunnelReplyStatus(reply, length);
  if (status.empty()) return false;
  // Read like atoi: optional blanks and sign, then digits.
  size_t i = 0;
  while (i < status.size() && (status[i] == ' ' || (status[i] >= '\t' && status[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < status.size() && (status[i] == '+' || status[i] == '-')) negative = status[i++] == '-';
  int value = 0;
  for (; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i) value = value * 10 + (status[i] - '0');
  if (negative) value = -value;
  return value == 200;
}

}  // namespace ferncrest
