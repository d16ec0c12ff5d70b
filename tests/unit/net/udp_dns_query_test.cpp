#include "net/udp_dns_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "support/dns_test_server.h"

namespace ferncrest {
namespace {

using testing::DnsDatagram;
using testing::DnsTestServer;
namespace dns = testing::dns;

// The scripted server and a second local address that plays a forger.
constexpr const char* kServer = "127.0.0.50";
constexpr const char* kForger = "127.0.0.51";
constexpr const char* kHost = "www.example.com";

std::vector<std::string> Texts(const DnsResult& result) {
  std::vector<std::string> texts;
  for (int i = 0; i < result.count; ++i) texts.push_back(FormatIPv4(result.addresses[i]));
  return texts;
}

std::string OneA(const std::string& query, const char* address) {
  return dns::Reply(query, 1, dns::Record(dns::Pointer(dns::kQuestionName), dns::kTypeA, dns::A(address)));
}

uint16_t QueryId(const std::string& query) {
  return static_cast<uint16_t>(static_cast<uint8_t>(query[0]) | (static_cast<uint8_t>(query[1]) << 8));
}

struct Outcome {
  int code;
  DnsResult result;
  DWORD elapsed_ms;
};

Outcome Ask(const char* host = kHost) {
  Outcome outcome = {};
  const DWORD start = GetTickCount();
  outcome.code = UdpDnsQuery(kServer, &outcome.result, host);
  outcome.elapsed_ms = GetTickCount() - start;
  return outcome;
}

TEST(UdpDnsQuery, SendsOneQueryAndTakesTheARecordsBehindACname) {
  DnsTestServer server(kServer);
  ASSERT_TRUE(server.Start([](const std::string& query) {
    const auto cname_data = static_cast<uint16_t>(query.size() + 12);
    const std::string answers =
        dns::Record(dns::Pointer(dns::kQuestionName), dns::kTypeCname, dns::Name("edge.cdn.example.net")) +
        dns::Record(dns::Pointer(cname_data), dns::kTypeA, dns::A("192.0.2.7")) +
        dns::Record(dns::Pointer(cname_data), dns::kTypeA, dns::A("192.0.2.9"));
    return std::vector<DnsDatagram>{DnsDatagram(dns::Reply(query, 3, answers))};
  })) << "UDP port 53 on " << kServer;

  const Outcome outcome = Ask();
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(Texts(outcome.result), (std::vector<std::string>{"192.0.2.7", "192.0.2.9"}));
  const std::vector<std::string> queries = server.Queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0], BuildDnsQuery(kHost, QueryId(queries[0])));
  EXPECT_EQ(queries[0].size(), 12u + 17 + 4);
}

TEST(UdpDnsQuery, TakesTheQueryIdFromTheRandomGenerator) {
  DnsTestServer server(kServer);
  ASSERT_TRUE(server.Start(DnsTestServer::Hosts({})));
  std::set<uint16_t> ids;
  for (int i = 0; i < 4; ++i) {
    const Outcome outcome = Ask();
    EXPECT_EQ(outcome.code, -1);  // no such name: answered at once
    EXPECT_LT(outcome.elapsed_ms, 2000u);
  }
  for (const std::string& query : server.Queries()) ids.insert(QueryId(query));
  ASSERT_EQ(server.Queries().size(), 4u);
  EXPECT_GE(ids.size(), 2u);
  ids.erase(static_cast<uint16_t>(GetCurrentProcessId() & 0xFFFF));
  EXPECT_GE(ids.size(), 2u);
}

TEST(UdpDnsQuery, TakesAtMostTwentyAddresses) {
  DnsTestServer server(kServer);
  ASSERT_TRUE(server.Start([](const std::string& query) {
    std::string answers;
    for (int i = 1; i <= 25; ++i)
      answers += dns::Record(dns::Pointer(dns::kQuestionName), dns::kTypeA, dns::A("198.51.100." + std::to_string(i)));
    return std::vector<DnsDatagram>{DnsDatagram(dns::Reply(query, 25, answers))};
  }));
  const Outcome outcome = Ask();
  EXPECT_EQ(outcome.code, 0);
  ASSERT_EQ(outcome.result.count, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(FormatIPv4(outcome.result.addresses[i]), "198.51.100." + std::to_string(i + 1));
}

// Each forgery arrives first; the true answer follows 100 ms later and must
// be the one taken.
TEST(UdpDnsQuery, IgnoresDatagramsThatAreNotTheAnswerAndKeepsWaiting) {
  using Forge = std::function<DnsDatagram(const std::string& query)>;
  struct Case {
    const char* what;
    Forge forge;
  };
  auto mutated = [](size_t at, char value) {
    return [at, value](const std::string& query) {
      std::string reply = OneA(query, "6.6.6.6");
      reply[at] = value;
      return DnsDatagram(reply);
    };
  };
  const std::vector<Case> cases = {
      {"another ID", [](const std::string& q) { return DnsDatagram(dns::Reply(q, 1, dns::Record(dns::Pointer(12), 1, dns::A("6.6.6.6")), 0x0001)); }},
      {"another ID, high byte", [](const std::string& q) { return DnsDatagram(dns::Reply(q, 1, dns::Record(dns::Pointer(12), 1, dns::A("6.6.6.6")), 0x0100)); }},
      {"another source address", [](const std::string& q) { return DnsDatagram(OneA(q, "6.6.6.6"), kForger, 53); }},
      {"the server's address, another port", [](const std::string& q) { return DnsDatagram(OneA(q, "6.6.6.6"), kServer, 5353); }},
      {"another name in the question", mutated(13, 'x')},
      {"no question", mutated(5, 0)},
      {"type AAAA asked", mutated(12 + 17 + 1, 28)},
      {"an empty datagram", [](const std::string&) { return DnsDatagram(std::string()); }},
      {"garbage with our ID", [](const std::string& q) { return DnsDatagram(q.substr(0, 2) + "garbage"); }},
      {"cut inside the question", [](const std::string& q) { return DnsDatagram(OneA(q, "6.6.6.6").substr(0, q.size() - 1)); }},
  };
  for (const Case& c : cases) {
    DnsTestServer server(kServer);
    const Forge forge = c.forge;
    ASSERT_TRUE(server.Start([forge](const std::string& query) {
      return std::vector<DnsDatagram>{forge(query), DnsDatagram(OneA(query, "192.0.2.1"), 100)};
    })) << c.what;
    const Outcome outcome = Ask();
    EXPECT_EQ(outcome.code, 0) << c.what;
    EXPECT_EQ(Texts(outcome.result), std::vector<std::string>{"192.0.2.1"}) << c.what;
    EXPECT_LT(outcome.elapsed_ms, 2000u) << c.what;
  }
}

// A reply that is ours ends the wait even when it is broken: the addresses
// before the break count, and nothing hangs or reads past the datagram.
TEST(UdpDnsQuery, KeepsTheAddressesBeforeABrokenRecord) {
  struct Case {
    const char* what;
    std::string (*answers)(const std::string& query);
    std::vector<std::string> expected;
  };
  static const auto first = [](const std::string&) {
    return dns::Record(dns::Pointer(dns::kQuestionName), dns::kTypeA, dns::A("192.0.2.1"));
  };
  const Case cases[] = {
      {"cut inside the second record",
       [](const std::string& q) {
         return (first(q) + dns::Record(dns::Pointer(12), 1, dns::A("192.0.2.2"))).substr(0, 16 + 13);
       },
       {"192.0.2.1"}},
      {"owner name pointing at itself",
       [](const std::string& q) {
         return first(q) + dns::Pointer(static_cast<uint16_t>(q.size() + 16)) + dns::Record("", 1, dns::A("6.6.6.6"));
       },
       {"192.0.2.1"}},
      {"a loop of two pointers only",
       [](const std::string& q) {
         const auto here = static_cast<uint16_t>(q.size());
         return dns::Pointer(static_cast<uint16_t>(here + 2)) + dns::Pointer(here) + dns::Record("", 1, dns::A("6.6.6.6"));
       },
       {}},
      {"record data past the end",
       [](const std::string& q) { return first(q) + dns::Record(dns::Pointer(12), 1, "").substr(0, 10) + dns::U16(40000); },
       {"192.0.2.1"}},
  };
  for (const Case& c : cases) {
    DnsTestServer server(kServer);
    auto answers = c.answers;
    ASSERT_TRUE(server.Start([answers](const std::string& query) {
      return std::vector<DnsDatagram>{DnsDatagram(dns::Reply(query, 3, answers(query)))};
    })) << c.what;
    const Outcome outcome = Ask();
    EXPECT_EQ(outcome.code, c.expected.empty() ? -1 : 0) << c.what;
    EXPECT_EQ(Texts(outcome.result), c.expected) << c.what;
    EXPECT_LT(outcome.elapsed_ms, 2000u) << c.what;
  }
}

TEST(UdpDnsQuery, GivesUpAfterThreeSecondsWithoutAnAnswer) {
  struct Case {
    const char* what;
    bool forge;
  };
  for (const Case& c : {Case{"silence", false}, Case{"only forgeries", true}}) {
    DnsTestServer server(kServer);
    const bool forge = c.forge;
    ASSERT_TRUE(server.Start([forge](const std::string& query) {
      std::vector<DnsDatagram> sent;
      if (forge) {
        sent.emplace_back(dns::Reply(query, 1, dns::Record(dns::Pointer(12), 1, dns::A("6.6.6.6")), 0x4242));
        sent.emplace_back(OneA(query, "6.6.6.6"), kForger, 53, 500);
      }
      return sent;
    }));
    const Outcome outcome = Ask();
    EXPECT_EQ(outcome.code, -1) << c.what;
    EXPECT_EQ(outcome.result.count, 0) << c.what;
    EXPECT_GE(outcome.elapsed_ms, 2900u) << c.what;
    EXPECT_LT(outcome.elapsed_ms, 4500u) << c.what;
    EXPECT_EQ(server.Queries().size(), 1u) << c.what;
  }
}

TEST(UdpDnsQuery, AsksNothingWithoutAResultOrAHostNameThatFitsDns) {
  DnsTestServer server(kServer);
  ASSERT_TRUE(server.Start(DnsTestServer::Hosts({{"www.example.com", {"192.0.2.1"}}})));
  EXPECT_EQ(UdpDnsQuery(kServer, nullptr, kHost), -1);
  const std::string long_label(64, 'a');
  for (const char* host : {static_cast<const char*>(nullptr), "", ".", "a..b", long_label.c_str()}) {
    DnsResult result;
    result.count = 5;
    EXPECT_EQ(UdpDnsQuery(kServer, &result, host), -1) << (host ? host : "(null)");
    EXPECT_EQ(result.count, 0);
  }
  EXPECT_TRUE(server.Queries().empty());

  // The same server, asked properly, answers.
  const Outcome outcome = Ask("WWW.Example.com.");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(Texts(outcome.result), std::vector<std::string>{"192.0.2.1"});
}

// Against Debian's dnsmasq, started by tests/peers/dnsmasq.sh, which names its
// address in FERNCREST_PEER_DNSMASQ.
const char* DnsmasqAddress() {
  const char* address = std::getenv("FERNCREST_PEER_DNSMASQ");
  return address != nullptr && *address != '\0' ? address : nullptr;
}

TEST(PeerDnsmasq, FollowsACnameToBothAddresses) {
  if (DnsmasqAddress() == nullptr) GTEST_SKIP() << "FERNCREST_PEER_DNSMASQ is not set";
  DnsResult result;
  ASSERT_EQ(UdpDnsQuery(DnsmasqAddress(), &result, "alias.ferncrest.test"), 0);
  std::vector<std::string> texts = Texts(result);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"192.0.2.7", "192.0.2.9"}));
}

TEST(PeerDnsmasq, TakesTwentyOfTwentyFiveAddresses) {
  if (DnsmasqAddress() == nullptr) GTEST_SKIP() << "FERNCREST_PEER_DNSMASQ is not set";
  DnsResult result;
  ASSERT_EQ(UdpDnsQuery(DnsmasqAddress(), &result, "many.ferncrest.test"), 0);
  ASSERT_EQ(result.count, 20);
  std::set<std::string> distinct;
  for (const std::string& text : Texts(result)) {
    EXPECT_EQ(text.rfind("198.51.100.", 0), 0u) << text;
    distinct.insert(text);
  }
  EXPECT_EQ(distinct.size(), 20u);
}

TEST(PeerDnsmasq, AnswersUnknownNamesAtOnceWithNoAddress) {
  if (DnsmasqAddress() == nullptr) GTEST_SKIP() << "FERNCREST_PEER_DNSMASQ is not set";
  for (const char* host : {"nothing.ferncrest.test", "elsewhere.example"}) {
    DnsResult result;
    const DWORD start = GetTickCount();
    EXPECT_EQ(UdpDnsQuery(DnsmasqAddress(), &result, host), -1) << host;
    EXPECT_EQ(result.count, 0) << host;
    EXPECT_LT(GetTickCount() - start, 2000u) << host;
  }
}

}  // namespace
}  // namespace ferncrest
