#include "net/core/dns_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ferncrest {
namespace {

// Reply pieces in wire form.
std::string U16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string Name(const std::string& dotted) {
  std::string wire;
  size_t start = 0;
  while (start <= dotted.size() && !dotted.empty()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    wire.push_back(static_cast<char>(dot - start));
    wire.append(dotted, start, dot - start);
    start = dot + 1;
  }
  return wire + '\0';
}

std::string Pointer(uint16_t offset) { return U16(static_cast<uint16_t>(0xC000 | offset)); }

std::string ARdata(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

std::string Record(const std::string& owner, uint16_t type, const std::string& rdata) {
  return owner + U16(type) + U16(1) + U16(0) + U16(300) + U16(static_cast<uint16_t>(rdata.size())) + rdata;
}

std::string ARecord(uint8_t last) { return Record(Pointer(12), 1, ARdata(192, 0, 2, last)); }

// Header with QUERY's ID, QR and RA set, the question copied from QUERY.
std::string Reply(const std::string& query, uint16_t ancount, const std::string& answers) {
  return query.substr(0, 2) + "\x81\x80" + U16(1) + U16(ancount) + U16(0) + U16(0) + query.substr(12) + answers;
}

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint32_t address;
  std::memcpy(&address, ARdata(a, b, c, d).data(), sizeof address);
  return address;
}

std::vector<uint32_t> Addresses(const DnsResult& result) {
  return std::vector<uint32_t>(result.addresses, result.addresses + result.count);
}

DnsResult Parse(const std::string& reply, const std::string& query, bool expect_match = true) {
  DnsResult result;
  EXPECT_EQ(ParseDnsReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), query, &result),
            expect_match);
  return result;
}

const std::string kQuery = BuildDnsQuery("www.example.com", 0xBEEF);

TEST(ChooseDnsServer, TakesTheGivenAddressElseTheSystemsFirstElseTheBuiltInFirst) {
  const char* const builtin[] = {"bad", "192.0.2.53", "192.0.2.54", nullptr};
  const char* const no_builtin[] = {nullptr};
  const std::vector<std::string> system = {"", "198.51.100.1", "198.51.100.2"};
  struct Case {
    const char* what;
    const char* server_text;
    std::vector<std::string> system;
    const char* const* builtin;
    uint32_t expected;  // 0: no server
  };
  for (const Case& c : {
           Case{"an address", "127.0.0.9", system, builtin, Address(127, 0, 0, 9)},
           Case{"address with leading zeros", "127.000.000.010", system, builtin, Address(127, 0, 0, 10)},
           Case{"a host name", "dns.example.com", system, builtin, Address(198, 51, 100, 1)},
           Case{"three parts", "127.0.0", system, builtin, Address(198, 51, 100, 1)},
           Case{"no text", nullptr, system, builtin, Address(198, 51, 100, 1)},
           Case{"no system servers", "", {}, builtin, Address(192, 0, 2, 53)},
           Case{"system servers that are no addresses", "", {"", "x"}, builtin, Address(192, 0, 2, 53)},
           Case{"nothing anywhere", "", {}, no_builtin, 0},
           Case{"no built-in list", "", {}, nullptr, 0},
       }) {
    uint32_t server = 0;
    EXPECT_EQ(ChooseDnsServer(c.server_text, c.system, c.builtin, &server), c.expected != 0) << c.what;
    EXPECT_EQ(server, c.expected) << c.what;
  }
}

TEST(BuildDnsQuery, LaysOutHeaderLabelsTypeAndClass) {
  const std::string expected("\xEF\xBE\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                             "\x03www\x07" "example\x03" "com\x00"
                             "\x00\x01\x00\x01",
                             12 + 17 + 4);
  EXPECT_EQ(kQuery, expected);
  EXPECT_EQ(BuildDnsQuery("localhost", 0x0102), std::string("\x02\x01\x01\x00\x00\x01\0\0\0\0\0\0\x09localhost\0\0\x01\0\x01", 12 + 11 + 4));
}

TEST(BuildDnsQuery, TakesAnAbsoluteNameAndRefusesNamesBeyondDnsLimits) {
  EXPECT_EQ(BuildDnsQuery("www.example.com.", 0xBEEF), kQuery);
  const std::string label63(63, 'a');
  EXPECT_EQ(BuildDnsQuery(label63, 1).size(), 12u + 65 + 4);
  // 4 labels of 63 bytes minus one: 253 characters, 255 bytes on the wire.
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  EXPECT_EQ(BuildDnsQuery(longest, 1).size(), 12u + 255 + 4);
  for (const std::string& bad : {std::string(), std::string("."), std::string("a..b"), std::string(".a"),
                                 std::string("a.b.."), std::string(64, 'a'), longest + "c"})
    EXPECT_EQ(BuildDnsQuery(bad, 1), std::string()) << bad;
}

TEST(DnsReplyMatchesQuery, NeedsOurIdAndOurOneQuestion) {
  const std::string good = Reply(kQuery, 1, ARecord(1));
  struct Case {
    const char* what;
    size_t at;
    char value;
    bool matches;
  };
  for (const Case& c : {Case{"same", 2, '\x81', true}, Case{"id low byte", 0, '\xEE', false},
                        Case{"id high byte", 1, '\xBF', false}, Case{"no question", 5, 0, false},
                        Case{"two questions", 5, 2, false}, Case{"other name", 13, 'x', false},
                        Case{"name in capitals", 13, 'W', true}, Case{"label length", 16, 6, false},
                        Case{"type AAAA", 12 + 17 + 1, 28, false}, Case{"class CH", 12 + 17 + 3, 3, false}}) {
    std::string reply = good;
    reply[c.at] = c.value;
    EXPECT_EQ(DnsReplyMatchesQuery(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), kQuery), c.matches)
        << c.what;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(good.data());
  EXPECT_FALSE(DnsReplyMatchesQuery(bytes, kQuery.size() - 1, kQuery));  // question cut short
  EXPECT_TRUE(DnsReplyMatchesQuery(bytes, kQuery.size(), kQuery));
  EXPECT_FALSE(DnsReplyMatchesQuery(nullptr, 0, kQuery));
  EXPECT_FALSE(DnsReplyMatchesQuery(bytes, good.size(), std::string()));

  DnsResult untouched;
  untouched.count = 1;
  std::string wrong_id = good;
  wrong_id[0] ^= 1;
  EXPECT_FALSE(ParseDnsReply(reinterpret_cast<const uint8_t*>(wrong_id.data()), wrong_id.size(), kQuery, &untouched));
  EXPECT_EQ(untouched.count, 1);
}

TEST(ParseDnsReply, TakesTheARecordsBehindACnameInAnswerOrder) {
  const size_t cname_target = kQuery.size() + 12;  // RDATA of the first record
  const std::string answers = Record(Pointer(12), 5, Name("edge.cdn.example.net")) +
                              Record(Pointer(static_cast<uint16_t>(cname_target)), 1, ARdata(198, 51, 100, 7)) +
                              Record(Pointer(static_cast<uint16_t>(cname_target)), 1, ARdata(203, 0, 113, 9));
  const DnsResult result = Parse(Reply(kQuery, 3, answers), kQuery);
  EXPECT_EQ(Addresses(result), (std::vector<uint32_t>{Address(198, 51, 100, 7), Address(203, 0, 113, 9)}));
}

TEST(ParseDnsReply, WalksAtMostTwentyRecords) {
  struct Case {
    const char* what;
    bool cname_first;
    int a_records;
    int expected;
  };
  for (const Case& c : {Case{"25 A records", false, 25, 20}, Case{"exactly 20", false, 20, 20},
                        Case{"a CNAME and 21 A records", true, 21, 19}}) {
    std::string answers = c.cname_first ? Record(Pointer(12), 5, Name("alias.example.com")) : std::string();
    for (int i = 0; i < c.a_records; ++i) answers += ARecord(static_cast<uint8_t>(i + 1));
    const DnsResult result = Parse(Reply(kQuery, static_cast<uint16_t>(c.a_records + c.cname_first), answers), kQuery);
    ASSERT_EQ(result.count, c.expected) << c.what;
    for (int i = 0; i < c.expected; ++i) EXPECT_EQ(result.addresses[i], Address(192, 0, 2, static_cast<uint8_t>(i + 1)));
  }
}

TEST(ParseDnsReply, ReadsOnlyAsManyRecordsAsTheHeaderCounts) {
  const std::string answers = ARecord(1) + ARecord(2) + ARecord(3);
  EXPECT_EQ(Parse(Reply(kQuery, 2, answers), kQuery).count, 2);
  EXPECT_EQ(Parse(Reply(kQuery, 0, answers), kQuery).count, 0);
  // A count beyond the records present: the walk ends at the end of the bytes.
  EXPECT_EQ(Parse(Reply(kQuery, 9, answers), kQuery).count, 3);
}

TEST(ParseDnsReply, KeepsTheAddressesBeforeAReplyIsCutAnywhere) {
  const std::string answers = Record(Pointer(12), 5, Name("alias.example.com")) + ARecord(1) + ARecord(2);
  const std::string full = Reply(kQuery, 3, answers);
  const size_t first_a_end = full.size() - 16;
  for (size_t length = kQuery.size(); length <= full.size(); ++length) {
    // The cut copy lives in its own allocation, so a read past it is caught.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    DnsResult result;
    ASSERT_TRUE(ParseDnsReply(cut.data(), cut.size(), kQuery, &result)) << length;
    const int expected = length == full.size() ? 2 : length >= first_a_end ? 1 : 0;
    EXPECT_EQ(result.count, expected) << length;
  }
}

TEST(ParseDnsReply, StopsAtMalformedRecordsAndKeepsWhatCameBefore) {
  const uint16_t second = static_cast<uint16_t>(kQuery.size() + 16);  // where the second record starts
  struct Case {
    const char* what;
    std::string second_record;
  };
  for (const Case& c : {
           Case{"owner points at itself", Pointer(second) + Record("", 1, ARdata(6, 6, 6, 6))},
           Case{"two pointers point at each other",
                Pointer(static_cast<uint16_t>(second + 2)) + Pointer(second) + Record("", 1, ARdata(6, 6, 6, 6))},
           Case{"a label and a pointer back to it", std::string("\x01x", 2) + Pointer(second) + Record("", 1, ARdata(6, 6, 6, 6))},
           Case{"pointer past the end", Record(Pointer(0x3FFF), 1, ARdata(6, 6, 6, 6))},
           Case{"reserved label type 0x40", std::string("\x41x\0", 3) + Record("", 1, ARdata(6, 6, 6, 6))},
           Case{"reserved label type 0x80", std::string("\x81x\0", 3) + Record("", 1, ARdata(6, 6, 6, 6))},
           Case{"A record with two bytes of data", Record(Pointer(12), 1, std::string("\x06\x06", 2))},
           Case{"data longer than the reply", Record(Pointer(12), 1, "").substr(0, 10) + U16(200) + ARdata(6, 6, 6, 6)},
       }) {
    const std::string reply = Reply(kQuery, 3, ARecord(1) + c.second_record + ARecord(3));
    EXPECT_EQ(Addresses(Parse(reply, kQuery)), (std::vector<uint32_t>{Address(192, 0, 2, 1)})) << c.what;
  }
}

TEST(ParseDnsReply, SkipsOtherRecordTypesByTheirLength) {
  // TXT and MX data are no names; an A record with extra data gives its first four bytes.
  const std::string answers = Record(Pointer(12), 16, "\x05hello") + Record(Pointer(12), 15, U16(10) + Name("mx.example.com")) +
                              Record(Pointer(12), 1, ARdata(192, 0, 2, 1) + "xy") + ARecord(2);
  EXPECT_EQ(Addresses(Parse(Reply(kQuery, 4, answers), kQuery)),
            (std::vector<uint32_t>{Address(192, 0, 2, 1), Address(192, 0, 2, 2)}));
}

TEST(DecodeDnsName, FollowsPointersAndEndsAfterTheFirstPointer) {
  // "mail" + pointer to "example.com" at 4; then the root name.
  const std::string message = std::string(4, '\0') + Name("example.com") + std::string("\x04mail", 5) + Pointer(4) + '\0';
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  size_t offset = 17;
  std::string name;
  ASSERT_TRUE(DecodeDnsName(bytes, message.size(), &offset, &name));
  EXPECT_EQ(name, "mail.example.com");
  EXPECT_EQ(offset, 24u);
  ASSERT_TRUE(DecodeDnsName(bytes, message.size(), &offset, &name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(offset, message.size());
  offset = message.size();
  EXPECT_FALSE(DecodeDnsName(bytes, message.size(), &offset, &name));
}

TEST(DecodeDnsName, RefusesNamesLongerThan255Bytes) {
  const std::string label63(63, 'a');
  const std::string longest = Name(label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b'));
  ASSERT_EQ(longest.size(), 255u);
  size_t offset = 0;
  EXPECT_TRUE(DecodeDnsName(reinterpret_cast<const uint8_t*>(longest.data()), longest.size(), &offset, nullptr));
  const std::string too_long = Name(label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b'));
  offset = 0;
  EXPECT_FALSE(DecodeDnsName(reinterpret_cast<const uint8_t*>(too_long.data()), too_long.size(), &offset, nullptr));
}

}  // namespace
}  // namespace ferncrest
