#include "net/tcp_client.h"

#include <gtest/gtest.h>

#include <map>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/core/proxy_tunnel.h"
#include "platform/logger_server.h"
#include "settings.h"
#include "support/analytics_collector.h"
#include "support/connect_proxy_server.h"
#include "support/dns_test_server.h"
#include "support/echo_server.h"
#include "support/full_backlog_listener.h"
#include "support/http_test_server.h"
#include "support/recording_logger.h"
#include "support/system_proxy_setting.h"
#include "support/test_support.h"

namespace ferncrest {
namespace {

using testing::Collector;
using testing::ConnectProxyServer;
using testing::DelayedEventSet;
using testing::DnsTestServer;
using testing::EchoServer;
using testing::FullBacklogListener;
using testing::ManualResetEvent;
using testing::ProxyAnswer;
using testing::RecordingLogger;
using testing::ScratchDir;
using testing::SystemProxySetting;

constexpr char kTargetHost[] = "127.0.0.30";
constexpr char kProxyHost[] = "127.0.0.33";
constexpr char kSystemProxyHost[] = "127.0.0.34";
constexpr char kUnresolvableName[] = "files.ferncrest.test";

// A client as the derived classes use it: the proxy choice can be set for a
// single attempt, and the resolver fallback of their constructors is open.
class TestClient : public CTCPClient {
 public:
  void UseProxy(ProxyType type, const std::string& host, uint16_t port) {
    proxyType_ = type;
    proxyHost_ = host;
    proxyPort_ = port;
  }
  using CTCPClient::ResolveWithFallback;
};

std::string Thrown(const std::function<void()>& action) {
  try {
    action();
  } catch (const char* text) {
    return text;
  }
  return "(nothing thrown)";
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = 5000) {
  const DWORD begin = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - begin >= timeout_ms) return false;
    Sleep(10);
  }
  return true;
}

// Sends PING on CLIENT's socket and reads the echo back (bounded).
std::string Exchange(const CTCPClient& client, const std::string& ping) {
  if (send(client.Socket(), ping.data(), static_cast<int>(ping.size()), 0) != static_cast<int>(ping.size())) return "";
  std::string got;
  const DWORD begin = GetTickCount();
  while (got.size() < ping.size() && GetTickCount() - begin < 5000) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client.Socket(), &readable);
    timeval wait = {0, 100 * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    char buffer[256];
    const int n = recv(client.Socket(), buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

int SocketTimeout(SOCKET s, int option) {
  int value = -2;
  int length = sizeof(value);
  if (getsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&value), &length) != 0) return -3;
  return value;
}

void StoreProxy(ProxyType type, const std::string& host, uint16_t port) {
  NetworkSettings* settings = NetworkSettings::Instance();
  CXMutexGuard guard(settings->lock);
  settings->proxyType = type;
  settings->proxyHost = host;
  settings->proxyPort = port;
}

ProxyChoice StoredProxy() { return LoadProxySettings(); }

std::string ConnectRequestFor(const std::string& host, uint16_t port) {
  return "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\n\r\n";
}

std::string Address(const std::string& host, uint16_t port) { return host + ":" + std::to_string(port); }

// A fresh record with a recording reporter, no system proxy, and an echo
// target on loopback.
class TcpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(noSystemProxy_.ok());
    ASSERT_TRUE(target_.Start(kTargetHost, ""));
  }

  // A port on the target's address where nothing listens.
  static uint16_t ClosedPort() {
    EchoServer gone;
    EXPECT_TRUE(gone.Start(kTargetHost, ""));
    const uint16_t port = gone.port();
    gone.Stop();
    return port;
  }

  std::vector<RecordingLogger::Event> ProxyReports() {
    std::vector<RecordingLogger::Event> reports;
    for (const RecordingLogger::Event& e : logger_.Events())
      if (e.name == "vNetworkCheck" && e.strings.at("network_type") == "网络代理") reports.push_back(e);
    return reports;
  }

  RecordingLogger logger_;
  NetworkSettingsScope scope_{&logger_};
  SystemProxySetting noSystemProxy_{"", ""};
  EchoServer target_;
};

TEST_F(TcpClientTest, StartsWithTheDocumentedFields) {
  CTCPClient client;
  EXPECT_EQ(client.Socket(), INVALID_SOCKET);
  EXPECT_EQ(client.Address(), INADDR_NONE);
  EXPECT_EQ(client.FailureCount(), 0);
  EXPECT_EQ(client.CurrentProxy().type, kProxyDirect);
  EXPECT_EQ(client.CurrentResolverMode(), kResolverSystem);
  EXPECT_TRUE(client.Host().empty());
}

TEST_F(TcpClientTest, ResolvesADottedAddressWithTheSystemResolver) {
  CTCPClient client;
  client.Resolve("127.0.0.30", 8123);
  EXPECT_EQ(client.Host(), "127.0.0.30");
  EXPECT_EQ(client.Address(), inet_addr("127.0.0.30"));
  EXPECT_EQ(client.Port(), 8123);
}

TEST_F(TcpClientTest, UnresolvableHostsAndUnknownModesRaise) {
  struct Case {
    ResolverMode mode;
    const char* host;
  };
  for (const Case& c : {Case{kResolverSystem, "no-such-host.invalid"}, Case{2, "127.0.0.30"},
                        Case{-1, "127.0.0.30"}}) {
    CTCPClient client;
    client.SetResolver(c.mode, "");
    EXPECT_EQ(Thrown([&] { client.Resolve(c.host, 80); }), "Can't resolve host name") << c.mode << " " << c.host;
    EXPECT_EQ(client.Host(), c.host);
    EXPECT_EQ(client.Port(), 80);
  }
}

TEST_F(TcpClientTest, ConnectsDirectlyAndPublishesNothingWhenTheFirstAttemptWorks) {
  CTCPClient client;
  client.Resolve(kTargetHost, target_.port());
  client.Connect();
  EXPECT_EQ(Exchange(client, "ping"), "ping");
  EXPECT_EQ(client.FailureCount(), 0);
  EXPECT_TRUE(logger_.Events().empty());
}

TEST_F(TcpClientTest, TwoFailedDirectConnectsRaiseConnectFailed) {
  CTCPClient client;
  client.Resolve(kTargetHost, ClosedPort());
  EXPECT_EQ(Thrown([&] { client.ConnectOnce(); }), "Connect failed");
  EXPECT_NE(client.Socket(), INVALID_SOCKET);  // kept until the next attempt
  // The direct start fails, the fallback asks the system (no proxy: direct
  // again) and that failure propagates; nothing is stored.
  EXPECT_EQ(Thrown([&] { client.Connect(); }), "Connect failed");
  EXPECT_EQ(client.FailureCount(), 1);
  EXPECT_TRUE(logger_.Events().empty());
}

TEST_F(TcpClientTest, TunnelsThroughAProxyThatAnswers200) {
  ConnectProxyServer proxy;
  ASSERT_TRUE(proxy.Start(kProxyHost));
  StoreProxy(kProxyHttpTunnel, kProxyHost, proxy.port());

  CTCPClient client;
  client.Resolve(kTargetHost, target_.port());
  client.Connect();
  EXPECT_EQ(client.CurrentProxy().type, kProxyHttpTunnel);
  EXPECT_EQ(Exchange(client, "through the tunnel"), "through the tunnel");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0], ConnectRequestFor(kTargetHost, target_.port()));
  EXPECT_EQ(client.FailureCount(), 0);
  EXPECT_TRUE(logger_.Events().empty());
}

TEST_F(TcpClientTest, ATunnelAnswerOtherThan200FailsTheAttemptAndTheFallbackGoesDirect) {
  for (ProxyAnswer answer : {ProxyAnswer::kAuthNeeded, ProxyAnswer::kShortReply, ProxyAnswer::kClose}) {
    const int which = static_cast<int>(answer);
    ConnectProxyServer proxy;
    ASSERT_TRUE(proxy.Start(kProxyHost));
    proxy.Answer(answer);

    TestClient once;
    once.Resolve(kTargetHost, target_.port());
    once.UseProxy(kProxyHttpTunnel, kProxyHost, proxy.port());
    EXPECT_EQ(Thrown([&] { once.ConnectOnce(); }), "Proxy failed") << which;

    // A new client starting with that proxy: its one fallback asks the
    // system, which has no proxy, so it connects directly and stores that.
    StoreProxy(kProxyHttpTunnel, kProxyHost, proxy.port());
    CTCPClient client;
    client.Resolve(kTargetHost, target_.port());
    client.Connect();
    EXPECT_EQ(client.FailureCount(), 1) << which;
    EXPECT_EQ(client.CurrentProxy().type, kProxyDirect) << which;
    EXPECT_EQ(Exchange(client, "direct"), "direct") << which;
    EXPECT_EQ(proxy.Requests().size(), 2u) << which;
    EXPECT_EQ(StoredProxy().type, kProxyDirect) << which;
  }
  const std::vector<RecordingLogger::Event> reports = ProxyReports();
  ASSERT_EQ(reports.size(), 1u);  // the first store only, direct included
  EXPECT_EQ(reports[0].ints.at("conn_type"), 0);
  EXPECT_EQ(reports[0].strings.at("host_name"), kProxyHost);  // host stays when the system has no proxy
}

// The reply's status line, a header line and its end come in three pieces:
// all of it is the proxy's, the tunnel begins after it.
TEST_F(TcpClientTest, TheTunnelReplyIsReadToItsEndHoweverItIsSplit) {
  ConnectProxyServer proxy;
  ASSERT_TRUE(proxy.Start(kProxyHost));
  proxy.Answer(ProxyAnswer::kTunnelInPieces);
  TestClient client;
  client.SetRecvTimeout(2000);
  client.Resolve(kTargetHost, target_.port());
  client.UseProxy(kProxyHttpTunnel, kProxyHost, proxy.port());
  client.ConnectOnce();
  EXPECT_EQ(Exchange(client, "first tunnelled bytes"), "first tunnelled bytes");
}

TEST_F(TcpClientTest, AProxyThatDoesNotAcceptWithinOneSecondFails) {
  FullBacklogListener slow;
  ASSERT_TRUE(slow.Start(kProxyHost)) << "the listen backlog could not be filled";
  TestClient client;
  client.SetRecvTimeout(2000);  // bounds the handshake should the backlog not hold
  client.Resolve(kTargetHost, target_.port());
  client.UseProxy(kProxyHttpTunnel, kProxyHost, slow.port());
  const DWORD begin = GetTickCount();
  EXPECT_EQ(Thrown([&] { client.ConnectOnce(); }), "Can't connect proxy server");
  const DWORD elapsed = GetTickCount() - begin;
  EXPECT_GE(elapsed, 900u);
  EXPECT_LT(elapsed, 3000u);
  slow.Drain();  // it would accept now, too late
}

TEST_F(TcpClientTest, AProxyThatCannotBeReachedFails) {
  struct Case {
    const char* host;
    uint16_t port;
  };
  for (const Case& c : {Case{kProxyHost, ClosedPort()}, Case{"no-such-proxy.invalid", 3128}}) {
    TestClient client;
    client.Resolve(kTargetHost, target_.port());
    client.UseProxy(kProxyHttpTunnel, c.host, c.port);
    EXPECT_EQ(Thrown([&] { client.ConnectOnce(); }), "Can't connect proxy server") << c.host;
  }
}

TEST_F(TcpClientTest, UnsupportedProxyTypesFailAfterTheProxyAcceptedTheConnection) {
  for (ProxyType type : {2, 3, 9, -1}) {
    ConnectProxyServer proxy;
    ASSERT_TRUE(proxy.Start(kProxyHost));
    StoreProxy(type, kProxyHost, proxy.port());
    TestClient once;
    once.Resolve(kTargetHost, target_.port());
    once.UseProxy(type, kProxyHost, proxy.port());
    EXPECT_EQ(Thrown([&] { once.ConnectOnce(); }), "Proxy not support") << type;
    EXPECT_TRUE(WaitFor([&] { return proxy.Accepted() == 1; })) << type;

    // Every first attempt of a client fails that way; the fallback goes on.
    CTCPClient client;
    client.Resolve(kTargetHost, target_.port());
    client.Connect();
    EXPECT_EQ(client.FailureCount(), 1) << type;
    EXPECT_EQ(Exchange(client, "x"), "x") << type;
  }
}

TEST_F(TcpClientTest, TimeOutsAreAppliedToEveryNewSocketAndAtOnceToAnOpenOne) {
  CTCPClient client;
  client.Resolve(kTargetHost, target_.port());
  client.Connect();
  // Never set: the socket keeps the system's default.
  EXPECT_EQ(SocketTimeout(client.Socket(), SO_RCVTIMEO), 0);
  EXPECT_EQ(SocketTimeout(client.Socket(), SO_SNDTIMEO), 0);

  client.SetRecvTimeout(3000);  // open socket: at once
  EXPECT_EQ(SocketTimeout(client.Socket(), SO_RCVTIMEO), 3000);
  EXPECT_EQ(SocketTimeout(client.Socket(), SO_SNDTIMEO), 0);

  CTCPClient later;
  later.SetRecvTimeout(5000);  // before the first Connect: kept
  later.SetSendTimeout(4000);
  later.Resolve(kTargetHost, target_.port());
  later.Connect();
  EXPECT_EQ(SocketTimeout(later.Socket(), SO_RCVTIMEO), 5000);
  EXPECT_EQ(SocketTimeout(later.Socket(), SO_SNDTIMEO), 4000);
  later.Connect();  // a new socket gets them again
  EXPECT_EQ(SocketTimeout(later.Socket(), SO_RCVTIMEO), 5000);
  EXPECT_EQ(SocketTimeout(later.Socket(), SO_SNDTIMEO), 4000);
}

TEST_F(TcpClientTest, AReceiveTimeOutEndsAWaitForASilentPeer) {
  CTCPClient client;
  client.SetRecvTimeout(300);
  client.Resolve(kTargetHost, target_.port());
  client.Connect();
  char byte;
  const DWORD begin = GetTickCount();
  EXPECT_EQ(recv(client.Socket(), &byte, 1, 0), SOCKET_ERROR);
  const DWORD elapsed = GetTickCount() - begin;
  EXPECT_GE(elapsed, 250u);  // the socket blocks again once it is connected
  EXPECT_LT(elapsed, 3000u);
}

TEST_F(TcpClientTest, ADirectConnectionWaitsAtMostTheSendTimeOutPerAttempt) {
  FullBacklogListener full;
  ASSERT_TRUE(full.Start(kTargetHost)) << "the listen backlog could not be filled";
  CTCPClient client;
  client.SetSendTimeout(400);
  client.Resolve(kTargetHost, full.port());
  const DWORD begin = GetTickCount();
  EXPECT_EQ(Thrown([&] { client.ConnectOnce(); }), "Connect failed");
  const DWORD elapsed = GetTickCount() - begin;
  EXPECT_GE(elapsed, 750u);  // two attempts
  EXPECT_LT(elapsed, 2000u);
}

// Each wait a client can sit in, cut short by its cancel event: the
// connection that is never made, the own resolver's server that never
// answers, and the proxy configuration script that never arrives.
TEST_F(TcpClientTest, ACancelledClientStopsWaitingWhereverItWaits) {
  FullBacklogListener full;
  ASSERT_TRUE(full.Start(kTargetHost)) << "the listen backlog could not be filled";
  DnsTestServer silentDns("127.0.0.37");
  ASSERT_TRUE(silentDns.Start([](const std::string&) { return std::vector<testing::DnsDatagram>(); }));
  testing::HttpTestServer silentScript("127.0.0.36");
  ASSERT_TRUE(silentScript.Start());
  testing::HttpReply silent;
  silent.silent = true;
  silentScript.Script(silent);
  const uint16_t closed = ClosedPort();

  struct Case {
    const char* name;
    std::function<void(TestClient&)> step;
    const char* failure;
  } cases[] = {
      {"connect",
       [&](TestClient& c) {
         c.Resolve(kTargetHost, full.port());
         c.Connect();
       },
       "Connect failed"},
      {"own resolver",
       [&](TestClient& c) {
         c.SetResolver(kResolverOwn, "127.0.0.37");
         c.Resolve(kUnresolvableName, 80);
       },
       "Can't resolve host name"},
      {"proxy script",
       [&](TestClient& c) {
         // The direct start is refused at once; the fallback asks the script.
         c.Resolve(kTargetHost, closed);
         c.Connect();
       },
       "Connect failed"},
  };
  SystemProxySetting script("", "http://127.0.0.36/proxy.pac");
  ASSERT_TRUE(script.ok());
  for (const Case& c : cases) {
    ManualResetEvent cancel;
    TestClient client;
    client.SetCancelEvent(cancel.get());
    const DWORD begin = GetTickCount();
    std::string failure;
    {
      DelayedEventSet later(cancel.get(), 500);
      failure = Thrown([&] { c.step(client); });
    }
    const DWORD elapsed = GetTickCount() - begin;
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_GE(elapsed, 450u) << c.name << ": it did wait";
    EXPECT_LT(elapsed, 1500u) << c.name;
  }
  EXPECT_EQ(silentDns.Queries().size(), 1u);
  EXPECT_TRUE(ProxyReports().empty()) << "a cancelled client stores no proxy choice";
}

// The failing proxy A sits in the record before every Connect, so that each
// first attempt fails and the fallback shows: system proxy, direct, system
// proxy.
TEST_F(TcpClientTest, AReusedClientAlternatesBetweenTheSystemProxyAndDirect) {
  ConnectProxyServer failing, system;
  ASSERT_TRUE(failing.Start(kProxyHost));
  failing.Answer(ProxyAnswer::kAuthNeeded);
  ASSERT_TRUE(system.Start(kSystemProxyHost));
  SystemProxySetting setting(Address(kSystemProxyHost, system.port()), "");
  ASSERT_TRUE(setting.ok());

  CTCPClient client;
  client.Resolve(kTargetHost, target_.port());
  struct Expected {
    ProxyType type;
    size_t systemRequests;
  };
  const Expected steps[] = {{kProxyHttpTunnel, 1}, {kProxyDirect, 1}, {kProxyHttpTunnel, 2}, {kProxyDirect, 2}};
  int step = 0;
  for (const Expected& e : steps) {
    ++step;
    StoreProxy(kProxyHttpTunnel, kProxyHost, failing.port());
    client.Connect();
    EXPECT_EQ(client.FailureCount(), step);
    EXPECT_EQ(client.CurrentProxy().type, e.type) << step;
    EXPECT_EQ(system.Requests().size(), e.systemRequests) << step;
    EXPECT_EQ(failing.Requests().size(), static_cast<size_t>(step)) << step;
    EXPECT_EQ(Exchange(client, "step" + std::to_string(step)), "step" + std::to_string(step));
    const ProxyChoice stored = StoredProxy();
    EXPECT_EQ(stored.type, e.type) << step;
    if (e.type == kProxyHttpTunnel) {
      EXPECT_EQ(stored.host, kSystemProxyHost);
      EXPECT_EQ(stored.port, system.port());
    }
  }
  const std::vector<RecordingLogger::Event> reports = ProxyReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].ints.at("conn_type"), 1);
  EXPECT_EQ(reports[0].strings.at("host_name"), kSystemProxyHost);

  // A client made now starts with what worked last and needs no fallback.
  StoreProxy(kProxyHttpTunnel, kSystemProxyHost, system.port());
  CTCPClient fresh;
  fresh.Resolve(kTargetHost, target_.port());
  fresh.Connect();
  EXPECT_EQ(fresh.FailureCount(), 0);
  EXPECT_EQ(system.Requests().size(), 3u);
}

TEST_F(TcpClientTest, AFailedFallbackPropagatesAndStoresNothing) {
  ConnectProxyServer failing, system;
  ASSERT_TRUE(failing.Start(kProxyHost));
  failing.Answer(ProxyAnswer::kAuthNeeded);
  ASSERT_TRUE(system.Start(kSystemProxyHost));
  system.Answer(ProxyAnswer::kShortReply);
  SystemProxySetting setting(Address(kSystemProxyHost, system.port()), "");
  ASSERT_TRUE(setting.ok());
  StoreProxy(kProxyHttpTunnel, kProxyHost, failing.port());

  CTCPClient client;
  client.Resolve(kTargetHost, ClosedPort());
  EXPECT_EQ(Thrown([&] { client.Connect(); }), "Proxy failed");       // system proxy
  EXPECT_EQ(Thrown([&] { client.Connect(); }), "Connect failed");     // direct
  EXPECT_EQ(Thrown([&] { client.Connect(); }), "Proxy failed");       // system proxy
  EXPECT_EQ(client.FailureCount(), 3);
  EXPECT_EQ(system.Requests().size(), 2u);
  const ProxyChoice stored = StoredProxy();
  EXPECT_EQ(stored.type, kProxyHttpTunnel);
  EXPECT_EQ(stored.host, kProxyHost);
  EXPECT_EQ(stored.port, failing.port());
  EXPECT_TRUE(logger_.Events().empty());
}

struct ThreadWork {
  uint16_t targetPort;
  int failures = -1;
  std::string echoed;
  std::string error;
};

DWORD WINAPI ConnectOnThread(void* parameter) {
  auto* work = static_cast<ThreadWork*>(parameter);
  try {
    CTCPClient client;
    client.SetRecvTimeout(5000);
    client.Resolve(kTargetHost, work->targetPort);
    client.Connect();
    work->failures = client.FailureCount();
    work->echoed = Exchange(client, "thread");
  } catch (const char* text) {
    work->error = text;
  }
  return 0;
}

TEST_F(TcpClientTest, ClientsOnSeveralThreadsPublishTheChoiceThatWorkedOnce) {
  ConnectProxyServer failing, system;
  ASSERT_TRUE(failing.Start(kProxyHost));
  failing.Answer(ProxyAnswer::kAuthNeeded);
  ASSERT_TRUE(system.Start(kSystemProxyHost));
  SystemProxySetting setting(Address(kSystemProxyHost, system.port()), "");
  ASSERT_TRUE(setting.ok());
  StoreProxy(kProxyHttpTunnel, kProxyHost, failing.port());

  constexpr int kThreads = 6;
  ThreadWork work[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    work[t].targetPort = target_.port();
    threads[t] = CreateThread(nullptr, 0, ConnectOnThread, &work[t], 0, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE thread : threads) CloseHandle(thread);

  for (const ThreadWork& w : work) {
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.echoed, "thread");
    // A thread that started after another stored the system proxy needs no fallback.
    EXPECT_TRUE(w.failures == 0 || w.failures == 1) << w.failures;
  }
  const ProxyChoice stored = StoredProxy();
  EXPECT_EQ(stored.type, kProxyHttpTunnel);
  EXPECT_EQ(stored.host, kSystemProxyHost);
  EXPECT_EQ(stored.port, system.port());
  EXPECT_EQ(system.Requests().size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(ProxyReports().size(), 1u);
}

// --- The own resolver ---------------------------------------------------------

// Names under this one are answered by the test's DNS server on the public
// resolver's address; the system resolver knows none of them.
class OwnResolverTest : public TcpClientTest {
 protected:
  void SetUp() override {
    TcpClientTest::SetUp();
    ASSERT_TRUE(dns_.Start(DnsTestServer::Hosts({{kUnresolvableName, {kTargetHost}}})));
  }

  DnsTestServer dns_{settings::kPublicDnsResolver};
};

TEST_F(OwnResolverTest, TheOwnResolversAnswerReplacesTheHostName) {
  CTCPClient client;
  client.SetResolver(kResolverOwn, settings::kPublicDnsResolver);
  client.Resolve(kUnresolvableName, target_.port());
  EXPECT_EQ(client.Host(), kTargetHost);
  EXPECT_EQ(client.Address(), inet_addr(kTargetHost));
  EXPECT_EQ(dns_.Queries().size(), 1u);

  // A tunnel request then names the address.
  ConnectProxyServer proxy;
  ASSERT_TRUE(proxy.Start(kProxyHost));
  StoreProxy(kProxyHttpTunnel, kProxyHost, proxy.port());
  client.Connect();
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0], ConnectRequestFor(kTargetHost, target_.port()));

  CTCPClient unknown;
  unknown.SetResolver(kResolverOwn, settings::kPublicDnsResolver);
  EXPECT_EQ(Thrown([&] { unknown.Resolve("other.ferncrest.test", 80); }), "Can't resolve host name");
  EXPECT_EQ(unknown.Host(), "other.ferncrest.test");
}

TEST_F(OwnResolverTest, ANameTheSystemCannotResolveSwitchesToTheOwnResolverOnce) {
  TestClient first;
  first.ResolveWithFallback(kUnresolvableName, target_.port());
  EXPECT_EQ(first.CurrentResolverMode(), kResolverOwn);
  EXPECT_EQ(first.CurrentResolverServer(), settings::kPublicDnsResolver);
  EXPECT_EQ(first.Host(), kTargetHost);
  first.Connect();
  EXPECT_EQ(Exchange(first, "own"), "own");

  ResolverMode mode;
  std::string server;
  LoadResolverSettings(mode, server);
  EXPECT_EQ(mode, kResolverOwn);
  EXPECT_EQ(server, settings::kPublicDnsResolver);

  // Later clients start with the own resolver: one query each, no fallback.
  TestClient second;
  second.ResolveWithFallback(kUnresolvableName, target_.port());
  EXPECT_EQ(second.Host(), kTargetHost);
  EXPECT_EQ(dns_.Queries().size(), 2u);

  // A client that still starts with the system resolver switches and stores
  // again, without a second report.
  {
    CXMutexGuard guard(NetworkSettings::Instance()->lock);
    NetworkSettings::Instance()->resolverMode = kResolverSystem;
  }
  TestClient third;
  third.ResolveWithFallback(kUnresolvableName, target_.port());
  EXPECT_EQ(third.CurrentResolverMode(), kResolverOwn);
  LoadResolverSettings(mode, server);
  EXPECT_EQ(mode, kResolverOwn);

  std::vector<RecordingLogger::Event> reports;
  for (const RecordingLogger::Event& e : logger_.Events())
    if (e.strings.count("network_type") && e.strings.at("network_type") == "DNS解析") reports.push_back(e);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "vNetworkCheck");
  EXPECT_EQ(reports[0].ints.at("conn_type"), 1);
  EXPECT_EQ(reports[0].strings.at("host_name"), settings::kPublicDnsResolver);
}

TEST_F(OwnResolverTest, ASecondFailureWithTheOwnResolverPropagates) {
  TestClient client;
  EXPECT_EQ(Thrown([&] { client.ResolveWithFallback("nowhere.ferncrest.test", 80); }), "Can't resolve host name");
  ResolverMode mode;
  std::string server;
  LoadResolverSettings(mode, server);
  EXPECT_EQ(mode, kResolverSystem);
  EXPECT_TRUE(logger_.Events().empty());
}

// The same switch through the real logger service, checked where the maker
// would see it: at the analytics collector.
TEST(OwnResolverReport, ReachesTheAnalyticsCollectorOnce) {
  SystemProxySetting noSystemProxy("", "");
  EchoServer target;
  ASSERT_TRUE(target.Start(kTargetHost, ""));
  DnsTestServer dns(settings::kPublicDnsResolver);
  ASSERT_TRUE(dns.Start(DnsTestServer::Hosts({{kUnresolvableName, {kTargetHost}}})));
  Collector collector;
  ASSERT_TRUE(collector.Start());

  static ScratchDir* cache = new ScratchDir();  // the library stays loaded to the end of the process
  ScratchDir run;
  KvtLibraryPlace place;
  place.resourceModule = GetModuleHandleW(nullptr);
  place.runFolder = run.path();
  place.cacheFolder = cache->path() + L"Kvt\\";
  LoggerIdentity identity = LoggerIdentity::FromSettings();
  identity.host = testing::kCollectorHost;
  identity.port = testing::kCollectorPort;
  {
    CLoggerServer logger(place, identity);
    ASSERT_TRUE(logger.IsLoaded());
    NetworkSettingsScope scope(&logger);
    // Each client starts with the system resolver (as one made before the
    // first switch was stored would), so each switches and stores again.
    for (int i = 0; i < 3; ++i) {
      {
        CXMutexGuard guard(NetworkSettings::Instance()->lock);
        NetworkSettings::Instance()->resolverMode = kResolverSystem;
      }
      TestClient client;
      client.ResolveWithFallback(kUnresolvableName, target.port());
      client.Connect();
      EXPECT_EQ(client.CurrentResolverMode(), kResolverOwn);
    }
    EXPECT_EQ(dns.Queries().size(), 3u);
  }  // the logger's end sends what is left

  std::vector<Json::Value> reports;
  Collector::WaitUntil(
      [&] {
        reports.clear();
        for (const Json::Value& record : collector.Records("vNetworkCheck"))
          if (record["event"]["name"].asString() == "vNetworkCheck") reports.push_back(record);
        return !reports.empty();
      },
      10000);
  Sleep(500);  // a second report would come with the same batch or right after
  reports.clear();
  for (const Json::Value& record : collector.Records("vNetworkCheck"))
    if (record["event"]["name"].asString() == "vNetworkCheck") reports.push_back(record);
  ASSERT_EQ(reports.size(), 1u);
  std::map<std::string, std::string> properties;
  for (const Json::Value& p : reports[0]["properties"])
    properties[p["name"].asString()] = p["value"].isInt() ? std::to_string(p["value"].asInt()) : p["value"].asString();
  EXPECT_EQ(properties["network_type"], "DNS解析");
  EXPECT_EQ(properties["conn_type"], "1");
  EXPECT_EQ(properties["host_name"], settings::kPublicDnsResolver);
}

// --- Real proxies (tests/peers/tinyproxy.sh) ------------------------------------

// "host:port" from an environment variable the peer script sets.
bool PeerAddress(const char* variable, std::string& host, uint16_t& port) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return false;
  const std::string text = value;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
  return port != 0;
}

TEST(PeerTinyproxy, TunnelsToALoopbackTarget) {
  std::string host;
  uint16_t port;
  if (!PeerAddress("FERNCREST_PEER_TINYPROXY", host, port)) GTEST_SKIP() << "run by tests/peers/tinyproxy.sh";
  RecordingLogger logger;
  NetworkSettingsScope scope(&logger);
  EchoServer target;
  ASSERT_TRUE(target.Start(kTargetHost, ""));
  StoreProxy(kProxyHttpTunnel, host, port);

  CTCPClient client;
  client.SetRecvTimeout(5000);
  client.Resolve(kTargetHost, target.port());
  client.Connect();
  EXPECT_EQ(client.FailureCount(), 0);
  EXPECT_EQ(Exchange(client, "via tinyproxy"), "via tinyproxy");
}

TEST(PeerTinyproxy, AProxyAskingForCredentialsFailsTheTunnel) {
  std::string host;
  uint16_t port;
  if (!PeerAddress("FERNCREST_PEER_TINYPROXY_AUTH", host, port)) GTEST_SKIP() << "run by tests/peers/tinyproxy.sh";
  RecordingLogger logger;
  NetworkSettingsScope scope(&logger);
  SystemProxySetting noSystemProxy("", "");
  EchoServer target;
  ASSERT_TRUE(target.Start(kTargetHost, ""));

  // It does answer 407 to the client's request.
  {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(host.c_str());
    address.sin_port = htons(port);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int timeout = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    const std::string request = BuildConnectRequest(kTargetHost, target.port());
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char reply[kTunnelBufferSize] = {};
    const int n = recv(s, reply, sizeof(reply) - 1, 0);
    closesocket(s);
    ASSERT_GT(n, 0);
    EXPECT_EQ(TunnelReplyStatus(reply, static_cast<size_t>(n)), "407");
  }

  TestClient once;
  once.SetRecvTimeout(5000);
  once.Resolve(kTargetHost, target.port());
  once.UseProxy(kProxyHttpTunnel, host, port);
  EXPECT_EQ(Thrown([&] { once.ConnectOnce(); }), "Proxy failed");

  // A client starting with it falls back to the system's choice: direct.
  StoreProxy(kProxyHttpTunnel, host, port);
  CTCPClient client;
  client.Resolve(kTargetHost, target.port());
  client.Connect();
  EXPECT_EQ(client.FailureCount(), 1);
  EXPECT_EQ(client.CurrentProxy().type, kProxyDirect);
  EXPECT_EQ(Exchange(client, "direct"), "direct");
}

}  // namespace
}  // namespace ferncrest
