// A scripted DNS server for the tests: UDP on ADDRESS:53 (a 127.0.0.x
// address, loopback only), its receive loop on a thread of
// stoppable_thread.h. Every query it receives is kept and handed to the
// script, whose datagrams go back to the asking socket: from the server's own
// socket, or from another local address or port to play a forger.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/stoppable_thread.h"

namespace ferncrest::testing {

struct DnsDatagram {
  DnsDatagram(std::string bytes_, DWORD delay = 0) : bytes(std::move(bytes_)), delay_ms(delay) {}
  DnsDatagram(std::string bytes_, std::string from, uint16_t port, DWORD delay = 0)
      : bytes(std::move(bytes_)), from_address(std::move(from)), from_port(port), delay_ms(delay) {}

  std::string bytes;
  std::string from_address;  // empty: the server's own address
  uint16_t from_port = 53;
  DWORD delay_ms = 0;        // waited before this datagram is sent
};

class DnsTestServer {
 public:
  using Script = std::function<std::vector<DnsDatagram>(const std::string& query)>;

  explicit DnsTestServer(std::string address);
  ~DnsTestServer();
  DnsTestServer(const DnsTestServer&) = delete;
  DnsTestServer& operator=(const DnsTestServer&) = delete;

  // Binds ADDRESS:53 and serves until Stop; false when the port can't be had.
  bool Start(Script script);
  void Stop();

  std::vector<std::string> Queries();
  // Polls for at most TIMEOUT_MS until COUNT queries have arrived.
  bool WaitForQueries(size_t count, DWORD timeout_ms);

  // A script that answers A queries for the names in HOSTS (lower case, no
  // trailing dot) with one record per address, and everything else with
  // "no such name".
  static Script Hosts(std::map<std::string, std::vector<std::string>> hosts);

 private:
  void ServeLoop(HANDLE stop);
  void Send(const DnsDatagram& datagram, const sockaddr_in& client);

  std::string address_;
  Script script_;
  CRITICAL_SECTION lock_;
  SOCKET socket_ = INVALID_SOCKET;
  std::vector<std::string> queries_;
  StoppableThread thread_;  // last: stopped before the rest goes
};

// Pieces of DNS messages in wire form, for scripts.
namespace dns {

std::string U16(uint16_t value);
std::string Name(const std::string& dotted);
std::string Pointer(uint16_t offset);  // a compression pointer
std::string A(const std::string& dotted_quad);
// A record of class IN, TTL 300.
std::string Record(const std::string& owner, uint16_t type, const std::string& rdata);
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeCname = 5;
// Where the question's name starts, as a pointer target.
constexpr uint16_t kQuestionName = 12;

// A response to QUERY: its ID (XOR ID_XOR), flags 0x8180 (with RCODE), one
// question copied from QUERY, ANCOUNT records as given.
std::string Reply(const std::string& query, uint16_t ancount, const std::string& answers, uint16_t id_xor = 0,
                  uint8_t rcode = 0);
// The name asked for in QUERY, dotted, in lower case; empty when it has none.
std::string QuestionName(const std::string& query);

}  // namespace dns
}  // namespace ferncrest::testing
