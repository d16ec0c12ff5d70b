#include "support/file_http_server.h"

namespace ferncrest::testing {

bool FileHttpServer::Start(const char* address, const std::string& body, const std::string& contentType,
                           uint16_t port) {
  response_ = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return server_.Start(address, port, [this](SOCKET client, HANDLE stop) {
    if (ReadRequestHead(client).empty()) return;
    SendAllBytes(client, response_);
    shutdown(client, SD_SEND);
    // Let the peer read everything before the socket goes.
    char buffer[256];
    while (WaitReadableOrStop(client, stop, 2000) && recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
  });
}

}  // namespace ferncrest::testing
