// The socket helpers of the test peers: loopback addresses and bounded waits,
// reads and writes. Winsock must be started by the suite.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest::testing {

// True when ADDRESS is a dotted address on 127.0.0.0/8.
bool IsLoopbackAddress(const char* address);

// A socket address of ADDRESS (dotted) and PORT.
sockaddr_in LoopbackAddress(const char* address, uint16_t port);

// Waits until S is readable, STOP (may be null) is set or TIMEOUT_MS passed;
// true when readable.
bool WaitReadableOrStop(SOCKET s, HANDLE stop, DWORD timeout_ms);

// Reads from S until "\r\n\r\n" (at most LIMIT bytes, each receive waiting at
// most TIMEOUT_MS). The head including its blank line, or empty.
std::string ReadRequestHead(SOCKET s, size_t limit = 8192, DWORD timeout_ms = 5000);

bool SendAllBytes(SOCKET s, const std::string& bytes);

}  // namespace ferncrest::testing
