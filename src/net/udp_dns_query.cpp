#include "net/udp_dns_query.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "settings.h"
#include "util/system_dll_loading.h"

namespace ferncrest {
namespace {

constexpr u_short kDnsPort = 53;
constexpr int kReplyBufferSize = 65536;

class UdpSocket {
 public:
  UdpSocket() : socket_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}
  ~UdpSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

// The ID is what stands between us and a forged answer, so it must not be
// guessable (a process id is): the system's random generator, RtlGenRandom
// where advapi32 exports it, CryptoAPI otherwise.
bool RandomQueryId(uint16_t* id) {
  using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  if (advapi == nullptr) advapi = LoadSystemLibrary(L"advapi32.dll");
  if (advapi != nullptr) {
    auto generate = reinterpret_cast<RtlGenRandomFn>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")));
    if (generate != nullptr && generate(id, sizeof *id)) return true;
  }
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return false;
  const bool ok = CryptGenRandom(provider, sizeof *id, reinterpret_cast<BYTE*>(id)) != FALSE;
  CryptReleaseContext(provider, 0);
  return ok;
}

bool FromServer(const sockaddr_in& from, int from_length, uint32_t server) {
  return from_length >= static_cast<int>(sizeof from) && from.sin_family == AF_INET &&
         from.sin_addr.s_addr == server && from.sin_port == htons(kDnsPort);
}

}  // namespace

std::vector<std::string> SystemDnsServers() {
  std::vector<std::string> servers;
  // The fixed record only: with more than one server the call wants more room
  // and fails, and the list stays empty.
  FIXED_INFO info;
  ULONG size = sizeof info;
  if (GetNetworkParams(&info, &size) != ERROR_SUCCESS) return servers;
  const IP_ADDR_STRING* entry = &info.DnsServerList;
  for (int i = 0; entry != nullptr && i < 16; ++i, entry = entry->Next) {
    const char* text = entry->IpAddress.String;
    const void* end = memchr(text, '\0', sizeof entry->IpAddress.String);
    servers.emplace_back(text, end != nullptr ? static_cast<const char*>(end) - text : sizeof entry->IpAddress.String);
  }
  return servers;
}

int UdpDnsQuery(const char* server_text, DnsResult* result, const char* host_name) {
  if (result == nullptr) return -1;
  *result = DnsResult();
  if (host_name == nullptr) return -1;

  // The system's list is read only when the text names no server itself.
  uint32_t server = 0;
  const bool given = server_text != nullptr && ParseIPv4(server_text, nullptr);
  const bool have_server = ChooseDnsServer(server_text, given ? std::vector<std::string>() : SystemDnsServers(),
                                           settings::kBuiltinDnsResolvers, &server);
  UdpSocket sock;
  if (sock.get() == INVALID_SOCKET || !have_server) return -1;

  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(kDnsPort);
  address.sin_addr.s_addr = server;

  uint16_t id = 0;
  if (!RandomQueryId(&id)) return -1;
  const std::string query = BuildDnsQuery(host_name, id);
  if (query.empty()) return -1;
  if (sendto(sock.get(), query.data(), static_cast<int>(query.size()), 0, reinterpret_cast<const sockaddr*>(&address),
             sizeof address) != static_cast<int>(query.size()))
    return -1;

  // One deadline for the whole wait: datagrams that are not the answer do
  // not extend it.
  std::vector<char> reply(kReplyBufferSize);
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kDnsReplyWaitMs) break;
    const DWORD remaining = kDnsReplyWaitMs - elapsed;
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(sock.get(), &readable);
    FD_SET(sock.get(), &failed);
    timeval wait = {static_cast<long>(remaining / 1000), static_cast<long>((remaining % 1000) * 1000)};
    if (select(0, &readable, nullptr, &failed, &wait) <= 0 || FD_ISSET(sock.get(), &failed)) break;

    sockaddr_in from = {};
    int from_length = sizeof from;
    const int received =
        recvfrom(sock.get(), reply.data(), kReplyBufferSize, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (received == SOCKET_ERROR) break;  // an ICMP error, such as a closed port at the server
    if (!FromServer(from, from_length, server)) continue;
    if (ParseDnsReply(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<size_t>(received), query, result))
      break;
  }
  return result->count >= 1 ? 0 : -1;
}

}  // namespace ferncrest
