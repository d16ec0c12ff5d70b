// The bytes of an HTTP CONNECT tunnel request and the check of the proxy's
// one reply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ferncrest {

// The request buffer is 1024 bytes; a request that would not fit is cut to
// 1023 bytes as the formatted buffer would be.
constexpr size_t kTunnelBufferSize = 1024;

// "CONNECT host:port HTTP/1.1\r\n\r\n".
std::string BuildConnectRequest(const std::string& host, uint16_t port);

// The three characters at offset 9 of REPLY when it is longer than 11
// characters (the text up to its first NUL byte), else empty.
std::string TunnelReplyStatus(const char* reply, size_t length);

// True when the status of REPLY reads as the decimal number 200.
bool TunnelReplyAccepted(const char* reply, size_t length);

}  // namespace ferncrest
