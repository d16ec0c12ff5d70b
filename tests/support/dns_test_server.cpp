#include "support/dns_test_server.h"

#include <ws2tcpip.h>

#include <utility>

#include "net/core/dns_message.h"
#include "net/core/ipv4_text.h"
#include "support/loopback_sockets.h"

namespace ferncrest::testing {
namespace {

constexpr DWORD kReceiveWaitMs = 100;
constexpr DWORD kMaxDelayMs = 2000;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

uint16_t Checksum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    sum += static_cast<uint32_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]));
  if (bytes.size() % 2 != 0) sum += static_cast<uint32_t>(static_cast<uint8_t>(bytes.back()) << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::string Bytes(uint32_t network_order) {
  return std::string(reinterpret_cast<const char*>(&network_order), sizeof network_order);
}

// Wine binds a UDP socket given any 127.0.0.x address but 127.0.0.1 to all
// addresses, so its datagrams would leave from 127.0.0.1. Every datagram of
// the server therefore goes out through a raw socket that writes the IP and
// UDP headers itself: from exactly the address and port the script names,
// which is also what a forger does.
bool SendRawUdp(const sockaddr_in& source, const sockaddr_in& destination, const std::string& payload) {
  const auto udp_length = static_cast<uint16_t>(8 + payload.size());
  std::string udp = dns::U16(ntohs(source.sin_port)) + dns::U16(ntohs(destination.sin_port)) + dns::U16(udp_length) +
                    dns::U16(0) + payload;
  const std::string pseudo = Bytes(source.sin_addr.s_addr) + Bytes(destination.sin_addr.s_addr) +
                             std::string("\0\x11", 2) + dns::U16(udp_length) + udp;
  uint16_t udp_sum = Checksum(pseudo);
  if (udp_sum == 0) udp_sum = 0xFFFF;
  udp[6] = static_cast<char>(udp_sum >> 8);
  udp[7] = static_cast<char>(udp_sum & 0xFF);

  std::string ip = std::string("\x45\0", 2) + dns::U16(static_cast<uint16_t>(20 + udp.size())) + dns::U16(0x4D53) +
                   dns::U16(0) + std::string("\x40\x11", 2) + dns::U16(0) + Bytes(source.sin_addr.s_addr) +
                   Bytes(destination.sin_addr.s_addr);
  const uint16_t ip_sum = Checksum(ip);
  ip[10] = static_cast<char>(ip_sum >> 8);
  ip[11] = static_cast<char>(ip_sum & 0xFF);
  const std::string packet = ip + udp;

  SOCKET raw = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
  if (raw == INVALID_SOCKET) return false;
  DWORD on = 1;
  const bool sent =
      setsockopt(raw, IPPROTO_IP, IP_HDRINCL, reinterpret_cast<const char*>(&on), sizeof on) == 0 &&
      sendto(raw, packet.data(), static_cast<int>(packet.size()), 0, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination) == static_cast<int>(packet.size());
  closesocket(raw);
  return sent;
}

bool CanSendRaw() {
  SOCKET raw = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
  if (raw == INVALID_SOCKET) return false;
  closesocket(raw);
  return true;
}

}  // namespace

DnsTestServer::DnsTestServer(std::string address) : address_(std::move(address)) {
  InitializeCriticalSection(&lock_);
}

DnsTestServer::~DnsTestServer() {
  Stop();
  DeleteCriticalSection(&lock_);
}

bool DnsTestServer::Start(Script script) {
  if (thread_.Running() || !IsLoopbackAddress(address_.c_str()) || !CanSendRaw()) return false;
  script_ = std::move(script);
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_ == INVALID_SOCKET) return false;
  const sockaddr_in address = LoopbackAddress(address_.c_str(), 53);
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !thread_.Start([this](HANDLE stop) { ServeLoop(stop); })) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    return false;
  }
  return true;
}

void DnsTestServer::Stop() {
  thread_.Stop();
  if (socket_ != INVALID_SOCKET) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

std::vector<std::string> DnsTestServer::Queries() {
  EnterCriticalSection(&lock_);
  std::vector<std::string> copy = queries_;
  LeaveCriticalSection(&lock_);
  return copy;
}

bool DnsTestServer::WaitForQueries(size_t count, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (Queries().size() < count) {
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(10);
  }
  return true;
}

void DnsTestServer::ServeLoop(HANDLE stop) {
  std::vector<char> buffer(65536);
  while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
    if (!WaitReadableOrStop(socket_, stop, kReceiveWaitMs)) continue;
    sockaddr_in client = {};
    int client_length = sizeof client;
    const int received = recvfrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0,
                                  reinterpret_cast<sockaddr*>(&client), &client_length);
    if (received < 0) continue;
    const std::string query(buffer.data(), static_cast<size_t>(received));
    EnterCriticalSection(&lock_);
    queries_.push_back(query);
    LeaveCriticalSection(&lock_);
    if (!script_) continue;
    for (const DnsDatagram& datagram : script_(query)) {
      if (datagram.delay_ms > 0 &&
          WaitForSingleObject(stop, datagram.delay_ms < kMaxDelayMs ? datagram.delay_ms : kMaxDelayMs) == WAIT_OBJECT_0)
        return;
      Send(datagram, client);
    }
  }
}

void DnsTestServer::Send(const DnsDatagram& datagram, const sockaddr_in& client) {
  const std::string from = datagram.from_address.empty() ? address_ : datagram.from_address;
  SendRawUdp(LoopbackAddress(from.c_str(), datagram.from_port), client, datagram.bytes);
}

DnsTestServer::Script DnsTestServer::Hosts(std::map<std::string, std::vector<std::string>> hosts) {
  return [hosts = std::move(hosts)](const std::string& query) {
    const auto found = hosts.find(dns::QuestionName(query));
    if (found == hosts.end()) return std::vector<DnsDatagram>{DnsDatagram(dns::Reply(query, 0, std::string(), 0, 3))};
    std::string answers;
    for (const std::string& address : found->second)
      answers += dns::Record(dns::Pointer(dns::kQuestionName), dns::kTypeA, dns::A(address));
    return std::vector<DnsDatagram>{
        DnsDatagram(dns::Reply(query, static_cast<uint16_t>(found->second.size()), answers))};
  };
}

namespace dns {

std::string U16(uint16_t value) {
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string Name(const std::string& dotted) {
  std::string wire;
  size_t start = 0;
  while (!dotted.empty() && start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    wire.push_back(static_cast<char>(dot - start));
    wire.append(dotted, start, dot - start);
    start = dot + 1;
  }
  wire.push_back('\0');
  return wire;
}

std::string Pointer(uint16_t offset) { return U16(static_cast<uint16_t>(0xC000 | offset)); }

std::string A(const std::string& dotted_quad) {
  uint32_t address = 0;
  ParseIPv4(dotted_quad, &address);
  return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

std::string Record(const std::string& owner, uint16_t type, const std::string& rdata) {
  return owner + U16(type) + U16(1) + U16(0) + U16(300) + U16(static_cast<uint16_t>(rdata.size())) + rdata;
}

std::string Reply(const std::string& query, uint16_t ancount, const std::string& answers, uint16_t id_xor,
                  uint8_t rcode) {
  if (query.size() < 12) return std::string();
  std::string reply;
  reply.push_back(static_cast<char>(query[0] ^ (id_xor & 0xFF)));
  reply.push_back(static_cast<char>(query[1] ^ (id_xor >> 8)));
  reply.push_back('\x81');
  reply.push_back(static_cast<char>(0x80 | (rcode & 0x0F)));
  reply += U16(1) + U16(ancount) + U16(0) + U16(0);
  return reply + query.substr(12) + answers;
}

std::string QuestionName(const std::string& query) {
  size_t offset = 12;
  std::string name;
  if (!DecodeDnsName(reinterpret_cast<const uint8_t*>(query.data()), query.size(), &offset, &name))
    return std::string();
  return Lower(name);
}

}  // namespace dns
}  // namespace ferncrest::testing
