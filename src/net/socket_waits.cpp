#include "net/socket_waits.h"

namespace ferncrest {
namespace {

bool SetBlocking(SOCKET s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

// The next slice: at most kWaitSliceMs and what is left of TIMEOUT_MS since
// START; false once the time is up.
bool NextSlice(DWORD start, int timeoutMs, timeval& slice) {
  DWORD wait = kWaitSliceMs;
  if (timeoutMs >= 0) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= static_cast<DWORD>(timeoutMs)) return false;
    const DWORD left = static_cast<DWORD>(timeoutMs) - elapsed;
    if (left < wait) wait = left;
  }
  slice.tv_sec = 0;
  slice.tv_usec = static_cast<long>(wait * 1000);
  return true;
}

SocketWait AwaitConnection(SOCKET s, int timeoutMs, HANDLE cancel) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (IsSet(cancel)) return SocketWait::kCancelled;
    timeval slice;
    if (!NextSlice(start, timeoutMs, slice)) return SocketWait::kFailed;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const int ready = select(0, nullptr, &writable, &failed, &slice);
    if (ready < 0) return SocketWait::kFailed;
    if (ready == 0) continue;
    // Windows reports a failed connection in the error set, others as
    // writable with the error kept for SO_ERROR.
    int error = 0;
    int length = sizeof(error);
    if (FD_ISSET(s, &failed) ||
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
      return SocketWait::kFailed;
    }
    return SocketWait::kReady;
  }
}

}  // namespace

bool IsSet(HANDLE cancel) { return cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0; }

SocketWait ConnectWithin(SOCKET s, const sockaddr_in& address, int timeoutMs, HANDLE cancel) {
  if (IsSet(cancel)) return SocketWait::kCancelled;
  if (!SetBlocking(s, false)) return SocketWait::kNoNonBlocking;
  SocketWait outcome = SocketWait::kFailed;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    outcome = SocketWait::kReady;
  } else {
    switch (WSAGetLastError()) {
      case WSAEWOULDBLOCK:
      case WSAEINPROGRESS:
      case WSAEALREADY:  // an earlier attempt on this socket is still being made
        outcome = AwaitConnection(s, timeoutMs, cancel);
        break;
      case WSAEISCONN:
        outcome = SocketWait::kReady;
        break;
      default:
        break;
    }
  }
  if (!SetBlocking(s, true) && outcome == SocketWait::kReady) outcome = SocketWait::kNoBlocking;
  return outcome;
}

SocketWait WaitReadable(SOCKET s, int timeoutMs, HANDLE cancel) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (IsSet(cancel)) return SocketWait::kCancelled;
    timeval slice;
    if (!NextSlice(start, timeoutMs, slice)) return SocketWait::kFailed;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    const int ready = select(0, &readable, nullptr, nullptr, &slice);
    if (ready < 0) return SocketWait::kFailed;
    if (ready > 0) return SocketWait::kReady;
  }
}

}  // namespace ferncrest
