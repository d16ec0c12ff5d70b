// DNS messages for the own resolver: the A query for one host and the walk
// over the answer records of a reply. Pure byte handling; the reply comes
// from the network, so every read stays inside the received bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferncrest {

constexpr int kDnsMaxAddresses = 20;

struct DnsResult {
  int count = 0;
  uint32_t addresses[kDnsMaxAddresses] = {};  // network order, in answer order
};

// The one server a query asks: SERVER_TEXT when it is a dotted-quad address;
// otherwise the first entry of SYSTEM_SERVERS (the network configuration's,
// in order) that is one; when none is, the first such entry of BUILTIN (a
// list ended by a null entry). Entries that are no dotted-quad address are
// passed over, not taken as the end of their list: one unreadable entry does
// not leave the query without a server. False when there is no server.
bool ChooseDnsServer(const char* server_text, const std::vector<std::string>& system_servers,
                     const char* const* builtin, uint32_t* server);

// The query datagram for HOST's A records (class IN, recursion desired).
// The ID's low byte comes first. Empty when HOST is no DNS name: empty, an
// empty label, a label over 63 bytes or a name over 255 bytes; one trailing
// dot (an absolute name) is allowed.
std::string BuildDnsQuery(const std::string& host, uint16_t id);

// True when REPLY carries QUERY's ID and repeats its one question (name,
// type and class; letters of the name in either case) at the same place.
bool DnsReplyMatchesQuery(const uint8_t* reply, size_t size, const std::string& query);

// Decodes the name at *OFFSET (labels and compression pointers, each pointer
// an offset from the start of MESSAGE) into dotted text, and moves *OFFSET past
// the name's bytes at that place. False for a name that runs past the end, a
// reserved label type, a pointer outside the message, more jumps than a
// message can honestly need, or a name over 255 bytes.
bool DecodeDnsName(const uint8_t* message, size_t size, size_t* offset, std::string* name);

// Walks the answer records starting at ANSWER_OFFSET (ANCOUNT of them, at
// most 20) and adds the address of every A record to RESULT, up to 20. Stops
// at the first record that does not fit in the message; what was found before
// it stays.
void ParseDnsAnswers(const uint8_t* reply, size_t size, size_t answer_offset, DnsResult* result);

// The whole reply check and walk for QUERY: false (RESULT untouched) when the
// reply is not the answer to it; otherwise the answers are added to RESULT.
bool ParseDnsReply(const uint8_t* reply, size_t size, const std::string& query, DnsResult* result);

}  // namespace ferncrest
