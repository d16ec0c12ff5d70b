#include "support/loopback_sockets.h"

#include <cstdio>

namespace ferncrest::testing {
namespace {

constexpr long kPollMicroseconds = 50 * 1000;

}  // namespace

bool IsLoopbackAddress(const char* address) {
  if (!address) return false;
  unsigned parts[4];
  char tail;
  if (std::sscanf(address, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) return false;
  for (unsigned part : parts)
    if (part > 255) return false;
  return parts[0] == 127;
}

sockaddr_in LoopbackAddress(const char* address, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(address);
  a.sin_port = htons(port);
  return a;
}

bool WaitReadableOrStop(SOCKET s, HANDLE stop, DWORD timeout_ms) {
  const DWORD begin = GetTickCount();
  while (!stop || WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait = {0, kPollMicroseconds};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready != 0) return ready > 0;
    if (GetTickCount() - begin >= timeout_ms) return false;
  }
  return false;
}

std::string ReadRequestHead(SOCKET s, size_t limit, DWORD timeout_ms) {
  std::string head;
  while (head.size() < limit) {
    if (!WaitReadableOrStop(s, nullptr, timeout_ms)) return std::string();
    char c;
    if (recv(s, &c, 1, 0) != 1) return std::string();
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
  }
  return std::string();
}

bool SendAllBytes(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace ferncrest::testing
