#include "support/connect_proxy_server.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace ferncrest::testing {
namespace {

// No test conversation lasts longer; a relay or echo ends by itself then.
constexpr DWORD kConversationLimitMs = 30000;
constexpr long kPollMicroseconds = 50 * 1000;

struct ConnectionStart {
  LoopbackTcpServer::Handler* handler;
  SOCKET connection;
  HANDLE stop;
};

bool Stopped(HANDLE stop) { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

// Waits until S is readable, STOP is set or TIMEOUT_MS passed.
bool WaitReadable(SOCKET s, HANDLE stop, DWORD timeout_ms) {
  const DWORD begin = GetTickCount();
  while (!stop || !Stopped(stop)) {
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

sockaddr_in LoopbackAddress(const char* address, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(address);
  a.sin_port = htons(port);
  return a;
}

// Relays bytes between A and B until one side closes, STOP is set or the
// conversation limit passes.
void Relay(SOCKET a, SOCKET b, HANDLE stop) {
  const DWORD begin = GetTickCount();
  char buffer[16384];
  while (!Stopped(stop) && GetTickCount() - begin < kConversationLimitMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(a, &readable);
    FD_SET(b, &readable);
    timeval wait = {0, kPollMicroseconds};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready < 0) return;
    if (ready == 0) continue;
    for (SOCKET from : {a, b}) {
      if (!FD_ISSET(from, &readable)) continue;
      const int n = recv(from, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      if (!SendAllBytes(from == a ? b : a, std::string(buffer, static_cast<size_t>(n)))) return;
    }
  }
}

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

std::string ReadRequestHead(SOCKET s, size_t limit, DWORD timeout_ms) {
  std::string head;
  while (head.size() < limit) {
    if (!WaitReadable(s, nullptr, timeout_ms)) return std::string();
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

// --- LoopbackTcpServer ------------------------------------------------------

LoopbackTcpServer::LoopbackTcpServer() {
  InitializeCriticalSection(&lock_);
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

LoopbackTcpServer::~LoopbackTcpServer() {
  Stop();
  CloseHandle(stop_);
  DeleteCriticalSection(&lock_);
}

bool LoopbackTcpServer::Start(const char* address, uint16_t port, Handler handler) {
  if (!IsLoopbackAddress(address) || acceptThread_) return false;
  ResetEvent(stop_);
  handler_ = std::move(handler);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  BOOL reuse = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
  sockaddr_in bound = LoopbackAddress(address, port);
  int length = sizeof(bound);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  address_ = address;
  port_ = ntohs(bound.sin_port);
  acceptThread_ = CreateThread(nullptr, 0, AcceptMain, this, 0, nullptr);
  return acceptThread_ != nullptr;
}

void LoopbackTcpServer::Stop() {
  SetEvent(stop_);
  if (acceptThread_) {
    WaitForSingleObject(acceptThread_, 10000);
    CloseHandle(acceptThread_);
    acceptThread_ = nullptr;
  }
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  std::vector<HANDLE> connections;
  EnterCriticalSection(&lock_);
  connections.swap(connections_);
  LeaveCriticalSection(&lock_);
  for (HANDLE thread : connections) {
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }
}

int LoopbackTcpServer::Accepted() {
  EnterCriticalSection(&lock_);
  const int accepted = accepted_;
  LeaveCriticalSection(&lock_);
  return accepted;
}

DWORD WINAPI LoopbackTcpServer::AcceptMain(void* self) {
  auto* server = static_cast<LoopbackTcpServer*>(self);
  while (!Stopped(server->stop_)) {
    if (!WaitReadable(server->listener_, server->stop_, 100)) continue;
    SOCKET connection = accept(server->listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    auto* start = new ConnectionStart{&server->handler_, connection, server->stop_};
    HANDLE thread = CreateThread(nullptr, 0, ConnectionMain, start, 0, nullptr);
    if (!thread) {
      closesocket(connection);
      delete start;
      continue;
    }
    EnterCriticalSection(&server->lock_);
    server->connections_.push_back(thread);
    ++server->accepted_;
    LeaveCriticalSection(&server->lock_);
  }
  return 0;
}

DWORD WINAPI LoopbackTcpServer::ConnectionMain(void* parameter) {
  std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(parameter));
  (*start->handler)(start->connection, start->stop);
  closesocket(start->connection);
  return 0;
}

// --- ConnectProxyServer -----------------------------------------------------

ConnectProxyServer::ConnectProxyServer() { InitializeCriticalSection(&lock_); }

ConnectProxyServer::~ConnectProxyServer() {
  server_.Stop();
  DeleteCriticalSection(&lock_);
}

bool ConnectProxyServer::Start(const char* address, uint16_t port) {
  return server_.Start(address, port, [this](SOCKET client, HANDLE stop) { Serve(client, stop); });
}

void ConnectProxyServer::Answer(ProxyAnswer answer) {
  EnterCriticalSection(&lock_);
  answer_ = answer;
  LeaveCriticalSection(&lock_);
}

std::vector<std::string> ConnectProxyServer::Requests() {
  EnterCriticalSection(&lock_);
  std::vector<std::string> requests = requests_;
  LeaveCriticalSection(&lock_);
  return requests;
}

void ConnectProxyServer::Serve(SOCKET client, HANDLE stop) {
  const std::string head = ReadRequestHead(client);
  EnterCriticalSection(&lock_);
  requests_.push_back(head);
  const ProxyAnswer answer = answer_;
  LeaveCriticalSection(&lock_);
  if (head.empty()) return;

  switch (answer) {
    case ProxyAnswer::kClose:
      return;
    case ProxyAnswer::kShortReply:
      SendAllBytes(client, "HTTP/1.1 20");
      return;
    case ProxyAnswer::kAuthNeeded:
      SendAllBytes(client,
                   "HTTP/1.1 407 Proxy Authentication Required\r\n"
                   "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n");
      return;
    case ProxyAnswer::kTunnel:
    case ProxyAnswer::kTunnelInPieces:
      break;
  }

  // Only loopback targets named by address are tunnelled to.
  char host[64] = {};
  unsigned port = 0;
  if (std::sscanf(head.c_str(), "CONNECT %63[0-9.]:%u HTTP/1.", host, &port) != 2 || port > 65535 ||
      !IsLoopbackAddress(host)) {
    SendAllBytes(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n");
    return;
  }
  SOCKET target = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (target == INVALID_SOCKET) return;
  const sockaddr_in address = LoopbackAddress(host, static_cast<uint16_t>(port));
  if (connect(target, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    SendAllBytes(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n");
  } else if (answer == ProxyAnswer::kTunnelInPieces) {
    bool sent = true;
    for (const char* piece : {"HTTP/1.1 200 Connection established\r\n", "Proxy-agent: test\r\n", "\r\n"}) {
      if (!sent) break;
      if (piece[0] != 'H') Sleep(100);
      sent = SendAllBytes(client, piece);
    }
    if (sent) Relay(client, target, stop);
  } else if (SendAllBytes(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    Relay(client, target, stop);
  }
  closesocket(target);
}

// --- EchoServer ---------------------------------------------------------------

bool EchoServer::Start(const char* address, const std::string& greeting, uint16_t port) {
  greeting_ = greeting;
  return server_.Start(address, port, [this](SOCKET client, HANDLE stop) {
    if (!greeting_.empty() && !SendAllBytes(client, greeting_)) return;
    const DWORD begin = GetTickCount();
    char buffer[4096];
    while (GetTickCount() - begin < kConversationLimitMs) {
      if (!WaitReadable(client, stop, kConversationLimitMs)) return;
      const int n = recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0 || !SendAllBytes(client, std::string(buffer, static_cast<size_t>(n)))) return;
    }
  });
}

// --- FileHttpServer -------------------------------------------------------------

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
    while (WaitReadable(client, stop, 2000) && recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
  });
}

// --- FullBacklogListener -------------------------------------------------------

FullBacklogListener::~FullBacklogListener() {
  for (SOCKET s : fillers_) closesocket(s);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

bool FullBacklogListener::Start(const char* address) {
  if (!IsLoopbackAddress(address)) return false;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  sockaddr_in bound = LoopbackAddress(address, 0);
  int length = sizeof(bound);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return false;
  }
  port_ = ntohs(bound.sin_port);

  // Connect until one connection is left pending: the queue is then full.
  for (int attempt = 0; attempt < 64; ++attempt) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    fillers_.push_back(s);
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    connect(s, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = {0, 300 * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0) return true;
    if (ready < 0 || FD_ISSET(s, &failed)) return false;
  }
  return false;
}

void FullBacklogListener::Drain() {
  u_long nonBlocking = 1;
  ioctlsocket(listener_, FIONBIO, &nonBlocking);
  for (int i = 0; i < 128; ++i) {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) break;
    fillers_.push_back(s);
  }
}

// --- SystemProxySetting --------------------------------------------------------

namespace {

constexpr wchar_t kConnectionsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kSettingsValue[] = L"DefaultConnectionSettings";

void AppendDword(std::vector<unsigned char>& blob, DWORD value) {
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void AppendText(std::vector<unsigned char>& blob, const std::string& text) {
  AppendDword(blob, static_cast<DWORD>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

}  // namespace

SystemProxySetting::SystemProxySetting(const std::string& manual, const std::string& script) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kSettingsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
    earlier_.resize(size);
    hadValue_ = RegQueryValueExW(key, kSettingsValue, nullptr, &type, earlier_.data(), &size) == ERROR_SUCCESS;
    earlier_.resize(size);
  }

  // The Internet Explorer layout: version 0x46, a change counter, the flags
  // (1 direct, 2 manual proxy, 4 configuration script), the three texts, and
  // the automatic-detection tail.
  DWORD flags = 1;
  if (!manual.empty()) flags |= 2;
  if (!script.empty()) flags |= 4;
  std::vector<unsigned char> blob;
  AppendDword(blob, 0x46);
  AppendDword(blob, 0);
  AppendDword(blob, flags);
  AppendText(blob, manual);
  AppendText(blob, "");
  AppendText(blob, script);
  blob.insert(blob.end(), 32, 0);
  ok_ = RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) ==
        ERROR_SUCCESS;
  RegCloseKey(key);
}

SystemProxySetting::~SystemProxySetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  if (hadValue_) {
    RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, earlier_.data(), static_cast<DWORD>(earlier_.size()));
  } else {
    RegDeleteValueW(key, kSettingsValue);
  }
  RegCloseKey(key);
}

// --- RecordingLogger -----------------------------------------------------------

RecordingLogger::RecordingLogger() { InitializeCriticalSection(&lock_); }

RecordingLogger::~RecordingLogger() { DeleteCriticalSection(&lock_); }

std::vector<RecordingLogger::Event> RecordingLogger::Events() {
  EnterCriticalSection(&lock_);
  std::vector<Event> events = events_;
  LeaveCriticalSection(&lock_);
  return events;
}

bool RecordingLogger::TrackEvent(const std::string& name) {
  EnterCriticalSection(&lock_);
  Event event = building_[GetCurrentThreadId()];
  event.name = name;
  events_.push_back(event);
  LeaveCriticalSection(&lock_);
  return true;
}

void RecordingLogger::ClearProperties() {
  EnterCriticalSection(&lock_);
  building_[GetCurrentThreadId()] = Event();
  LeaveCriticalSection(&lock_);
}

void RecordingLogger::SetIntProperty(const char* name, int value) {
  EnterCriticalSection(&lock_);
  building_[GetCurrentThreadId()].ints[name] = value;
  LeaveCriticalSection(&lock_);
}

void RecordingLogger::SetStringProperty(const char* name, const char* value) {
  EnterCriticalSection(&lock_);
  building_[GetCurrentThreadId()].strings[name] = value ? value : "";
  LeaveCriticalSection(&lock_);
}

}  // namespace ferncrest::testing
