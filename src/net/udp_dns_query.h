// The own resolver: one DNS query for a host's A records over UDP to one
// server, one wait of at most three seconds, no cache and no retry. Used when
// the system resolver fails.
#pragma once

#include <string>
#include <vector>

#include "net/core/dns_message.h"
#include "net/core/ipv4_text.h"

namespace ferncrest {

// How long a query waits for its answer, in all.
constexpr unsigned long kDnsReplyWaitMs = 3000;

// Asks SERVER (a dotted-quad address; any other text means the system's DNS
// servers, or the built-in ones when the system names none) for HOST_NAME's
// addresses. Returns 0 when at least one address was found and -1 otherwise;
// RESULT is emptied first and then holds the addresses.
int UdpDnsQuery(const char* server, DnsResult* result, const char* host_name);

// The DNS servers of the system's network configuration, in order; empty
// when it can't be read.
std::vector<std::string> SystemDnsServers();

}  // namespace ferncrest
