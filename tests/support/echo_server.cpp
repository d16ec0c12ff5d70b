#include "support/echo_server.h"

namespace ferncrest::testing {
namespace {

// No test conversation lasts longer; an echo ends by itself then.
constexpr DWORD kConversationLimitMs = 30000;

}  // namespace

bool EchoServer::Start(const char* address, const std::string& greeting, uint16_t port) {
  greeting_ = greeting;
  return server_.Start(address, port, [this](SOCKET client, HANDLE stop) {
    if (!greeting_.empty() && !SendAllBytes(client, greeting_)) return;
    const DWORD begin = GetTickCount();
    char buffer[4096];
    while (GetTickCount() - begin < kConversationLimitMs) {
      if (!WaitReadableOrStop(client, stop, kConversationLimitMs)) return;
      const int n = recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0 || !SendAllBytes(client, std::string(buffer, static_cast<size_t>(n)))) return;
    }
  });
}

}  // namespace ferncrest::testing
