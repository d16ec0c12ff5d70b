#include "support/connect_proxy_server.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace ferncrest::testing {
namespace {

// No test conversation lasts longer; a relay or echo ends by itself then.
constexpr DWORD kConversationLimitMs = 30000;
constexpr long kPollMicroseconds = 50 * 1000;

bool Stopped(HANDLE stop) { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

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
      if (!WaitReadableOrStop(client, stop, kConversationLimitMs)) return;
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
    while (WaitReadableOrStop(client, stop, 2000) && recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
  });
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
