#include "net/core/dns_message.h"

#include <cstring>

#include "net/core/ipv4_text.h"

namespace ferncrest {
namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 255;  // wire form, length bytes and the final zero included
// Every jump must land on a label or the end, and a 255-byte name has at most
// 127 labels, so more jumps than that can only be a loop.
constexpr int kMaxJumps = 128;
constexpr uint16_t kTypeA = 1;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ChooseDnsServer(const char* server_text, const std::vector<std::string>& system_servers,
                     const char* const* builtin, uint32_t* server) {
  if (server_text != nullptr && ParseIPv4(server_text, server)) return true;
  for (const std::string& text : system_servers)
    if (ParseIPv4(text, server)) return true;
  for (const char* const* text = builtin; text != nullptr && *text != nullptr; ++text)
    if (ParseIPv4(*text, server)) return true;
  return false;
}

std::string BuildDnsQuery(const std::string& host, uint16_t id) {
  std::string name = host;
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return std::string();
  name.push_back('.');

  std::string qname;
  size_t label_start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '.') continue;
    const size_t length = i - label_start;
    if (length == 0 || length > kMaxLabel) return std::string();
    qname.push_back(static_cast<char>(length));
    qname.append(name, label_start, length);
    label_start = i + 1;
  }
  qname.push_back('\0');
  if (qname.size() > kMaxName) return std::string();

  std::string query;
  query.reserve(kHeaderSize + qname.size() + 4);
  query.push_back(static_cast<char>(id & 0xFF));
  query.push_back(static_cast<char>(id >> 8));
  query.append("\x01\x00" "\x00\x01" "\x00\x00" "\x00\x00" "\x00\x00", 10);
  query += qname;
  query.append("\x00\x01" "\x00\x01", 4);  // QTYPE A, QCLASS IN
  return query;
}

bool DnsReplyMatchesQuery(const uint8_t* reply, size_t size, const std::string& query) {
  if (reply == nullptr || query.size() <= kHeaderSize || size < query.size()) return false;
  const auto* ours = reinterpret_cast<const uint8_t*>(query.data());
  if (reply[0] != ours[0] || reply[1] != ours[1]) return false;
  if (Read16(reply + 4) != 1) return false;
  for (size_t i = kHeaderSize; i < query.size(); ++i)
    if (FoldCase(static_cast<char>(reply[i])) != FoldCase(static_cast<char>(ours[i]))) return false;
  return true;
}

bool DecodeDnsName(const uint8_t* message, size_t size, size_t* offset, std::string* name) {
  if (message == nullptr || offset == nullptr) return false;
  std::string text;
  size_t position = *offset;
  size_t after = 0;  // where the name's bytes end at *offset, known once the first pointer is met
  bool jumped = false;
  int jumps = 0;
  size_t wire_length = 1;  // the final zero
  for (;;) {
    if (position >= size) return false;
    const uint8_t length = message[position];
    if (length == 0) {
      if (!jumped) after = position + 1;
      break;
    }
    const uint8_t kind = length & 0xC0;
    if (kind == 0xC0) {
      if (position + 1 >= size || ++jumps > kMaxJumps) return false;
      const size_t target = static_cast<size_t>(((length & 0x3F) << 8) | message[position + 1]);
      if (target >= size) return false;
      if (!jumped) after = position + 2;
      jumped = true;
      position = target;
      continue;
    }
    if (kind != 0) return false;  // 0x40 and 0x80 are reserved label types
    wire_length += 1 + length;
    if (wire_length > kMaxName || position + 1 + length > size) return false;
    if (!text.empty()) text.push_back('.');
    text.append(reinterpret_cast<const char*>(message + position + 1), length);
    position += 1 + length;
  }
  *offset = after;
  if (name != nullptr) *name = text;
  return true;
}

void ParseDnsAnswers(const uint8_t* reply, size_t size, size_t answer_offset, DnsResult* result) {
  if (reply == nullptr || result == nullptr || size < kHeaderSize) return;
  int records = Read16(reply + 6);
  if (records > kDnsMaxAddresses) records = kDnsMaxAddresses;
  size_t position = answer_offset;
  for (int i = 0; i < records; ++i) {
    if (!DecodeDnsName(reply, size, &position, nullptr)) return;
    if (position > size || size - position < 10) return;
    const uint16_t type = Read16(reply + position);
    const size_t rdlength = Read16(reply + position + 8);
    position += 10;
    if (size - position < rdlength) return;
    if (type == kTypeA) {
      if (rdlength < 4) return;
      if (result->count < kDnsMaxAddresses) {
        uint32_t address;
        std::memcpy(&address, reply + position, sizeof address);  // stays in network order
        result->addresses[result->count++] = address;
      }
    }
    // Every other type (a CNAME above all) is skipped by its length: it is
    // only walked over, never followed.
    position += rdlength;
  }
}

bool ParseDnsReply(const uint8_t* reply, size_t size, const std::string& query, DnsResult* result) {
  if (result == nullptr || !DnsReplyMatchesQuery(reply, size, query)) return false;
  ParseDnsAnswers(reply, size, query.size(), result);
  return true;
}

}  // namespace ferncrest
