#include "net/network_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_catalogue.h"
#include "support/recording_logger.h"

namespace ferncrest {
namespace {

using testing::RecordingLogger;

ProxyChoice Choice(ProxyType type, const std::string& host, uint16_t port) {
  ProxyChoice choice;
  choice.type = type;
  choice.host = host;
  choice.port = port;
  return choice;
}

TEST(NetworkSettings, IsMadeOnceAndGoneAfterDestroy) {
  ASSERT_EQ(NetworkSettings::Instance(), nullptr);
  NetworkSettings* made = NetworkSettings::Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(NetworkSettings::Create(), made);
  EXPECT_EQ(NetworkSettings::Instance(), made);
  EXPECT_EQ(made->UiScale, 1.0);
  EXPECT_EQ(made->DpiFactor, 1.0);
  EXPECT_EQ(made->proxyType, kProxyDirect);
  EXPECT_EQ(made->proxyPort, 0);
  EXPECT_EQ(made->resolverMode, kResolverSystem);
  EXPECT_TRUE(made->proxyHost.empty() && made->resolverServer.empty() && made->channelCode.empty());
  NetworkSettings::Destroy();
  EXPECT_EQ(NetworkSettings::Instance(), nullptr);
}

TEST(NetworkSettings, WithoutARecordClientsStartDirectAndStoresDoNothing) {
  ASSERT_EQ(NetworkSettings::Instance(), nullptr);
  SaveProxySettings(Choice(kProxyHttpTunnel, "p", 1));
  SaveResolverSettings(kResolverOwn, "127.0.0.9");
  EXPECT_EQ(LoadProxySettings().type, kProxyDirect);
  ResolverMode mode = 7;
  std::string server = "x";
  LoadResolverSettings(mode, server);
  EXPECT_EQ(mode, kResolverSystem);
  EXPECT_EQ(server, "");
  std::string code = "x";
  GetChannelCode(code);
  EXPECT_EQ(code, "");
}

TEST(NetworkSettings, FirstStoreOfEachKindReportsOnceAndLaterStoresOnlyChangeTheRecord) {
  RecordingLogger logger;
  NetworkSettingsScope scope(&logger);
  NetworkSettings& settings = *NetworkSettings::Instance();

  SaveProxySettings(Choice(kProxyDirect, "", 0));  // direct counts as the first choice too
  SaveProxySettings(Choice(kProxyHttpTunnel, "proxy.test", 3128));
  SaveResolverSettings(kResolverOwn, "127.0.0.9");
  SaveResolverSettings(kResolverSystem, "");
  SaveResolverSettings(kResolverOwn, "127.0.0.10");

  const std::vector<RecordingLogger::Event> events = logger.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "vNetworkCheck");
  EXPECT_EQ(events[0].strings.at("network_type"), "网络代理");
  EXPECT_EQ(events[0].ints.at("conn_type"), 0);
  EXPECT_EQ(events[0].strings.at("host_name"), "");
  EXPECT_EQ(events[1].name, "vNetworkCheck");
  EXPECT_EQ(events[1].strings.at("network_type"), "DNS解析");
  EXPECT_EQ(events[1].ints.at("conn_type"), 1);
  EXPECT_EQ(events[1].strings.at("host_name"), "127.0.0.9");

  EXPECT_EQ(settings.proxyType, kProxyHttpTunnel);
  EXPECT_EQ(settings.proxyHost, "proxy.test");
  EXPECT_EQ(settings.proxyPort, 3128);
  EXPECT_EQ(settings.resolverMode, kResolverOwn);
  EXPECT_EQ(settings.resolverServer, "127.0.0.10");
  const ProxyChoice loaded = LoadProxySettings();
  EXPECT_EQ(loaded.type, kProxyHttpTunnel);
  EXPECT_EQ(loaded.host, "proxy.test");
  EXPECT_EQ(loaded.port, 3128);
}

TEST(NetworkSettings, ANewRecordReportsAgain) {
  for (int round = 0; round < 2; ++round) {
    RecordingLogger logger;
    NetworkSettingsScope scope(&logger);
    SaveProxySettings(Choice(kProxyHttpTunnel, "p", 1));
    EXPECT_EQ(logger.Events().size(), 1u) << round;
  }
}

TEST(NetworkSettings, ChannelCodeIsCopiedUnderTheLock) {
  NetworkSettingsScope scope;
  {
    CXMutexGuard guard(NetworkSettings::Instance()->lock);
    NetworkSettings::Instance()->channelCode = "ab12";
  }
  std::string code;
  GetChannelCode(code);
  EXPECT_EQ(code, "ab12");
}

// Several threads store and read choices at once: every read is one whole
// stored choice (host and port belong together) and the first store is
// reported exactly once.
struct StoreWork {
  int thread;
  int rounds;
  int torn = 0;
};

DWORD WINAPI StoreAndRead(void* parameter) {
  auto* work = static_cast<StoreWork*>(parameter);
  for (int i = 0; i < work->rounds; ++i) {
    const uint16_t port = static_cast<uint16_t>(1000 + work->thread * 100 + i % 100);
    SaveProxySettings(Choice(kProxyHttpTunnel, "host" + std::to_string(port), port));
    SaveResolverSettings(kResolverOwn, "127.0.0." + std::to_string(work->thread));
    const ProxyChoice read = LoadProxySettings();
    if (read.type != kProxyHttpTunnel || read.host != "host" + std::to_string(read.port)) ++work->torn;
    ResolverMode mode;
    std::string server;
    LoadResolverSettings(mode, server);
    if (mode != kResolverOwn || server.compare(0, 8, "127.0.0.") != 0) ++work->torn;
  }
  return 0;
}

TEST(NetworkSettings, StoresAndReadsFromSeveralThreadsStayWhole) {
  RecordingLogger logger;
  NetworkSettingsScope scope(&logger);
  constexpr int kThreads = 8;
  StoreWork work[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    work[t] = StoreWork{t, 300};
    threads[t] = CreateThread(nullptr, 0, StoreAndRead, &work[t], 0, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE thread : threads) CloseHandle(thread);
  for (const StoreWork& w : work) EXPECT_EQ(w.torn, 0) << w.thread;

  const std::vector<RecordingLogger::Event> events = logger.Events();
  int proxyReports = 0, resolverReports = 0;
  for (const RecordingLogger::Event& e : events) {
    EXPECT_EQ(e.name, "vNetworkCheck");
    if (e.strings.at("network_type") == "网络代理") ++proxyReports;
    if (e.strings.at("network_type") == "DNS解析") ++resolverReports;
  }
  EXPECT_EQ(proxyReports, 1);
  EXPECT_EQ(resolverReports, 1);
  const ProxyChoice last = LoadProxySettings();
  EXPECT_EQ(last.host, "host" + std::to_string(last.port));
}

}  // namespace
}  // namespace ferncrest
