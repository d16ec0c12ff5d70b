// The two waits of a TCP connection that a stopping thread must be able to cut
// short: for the connection to be made, and for data to arrive. Both wait in
// slices of at most kWaitSliceMs and look at a cancel event between them, so a
// set event ends them within a slice. CANCEL may be null (no cancellation).
#pragma once
#include <winsock2.h>
#include <windows.h>

namespace ferncrest {

constexpr DWORD kWaitSliceMs = 50;

enum class SocketWait {
  kReady,      // connected, or data (or the peer's close) can be read
  kFailed,     // refused, unreachable, an error, or TIMEOUT_MS passed
  kCancelled,  // CANCEL was set
  // ConnectWithin only: the socket's blocking mode could not be switched.
  kNoNonBlocking,
  kNoBlocking,
};

// Whether CANCEL is set (false for null).
bool IsSet(HANDLE cancel);

// Connects S, a TCP socket of its own, to ADDRESS within TIMEOUT_MS (-1: as
// long as the system tries). The socket is non-blocking while the connection
// is made and blocking again on return (also after a failure).
SocketWait ConnectWithin(SOCKET s, const sockaddr_in& address, int timeoutMs, HANDLE cancel);

// Waits until S has data to read (or the peer closed) within TIMEOUT_MS (-1:
// without limit).
SocketWait WaitReadable(SOCKET s, int timeoutMs, HANDLE cancel);

}  // namespace ferncrest
