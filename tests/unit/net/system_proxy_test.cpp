#include "net/system_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_http_server.h"
#include "support/system_proxy_setting.h"

namespace ferncrest {
namespace {

using testing::FileHttpServer;
using testing::SystemProxySetting;

constexpr char kPacHost[] = "127.0.0.31";

// What a lookup gives when CHOICE starts with a marker host and port.
ProxyChoice Lookup(const std::string& url) {
  ProxyChoice choice;
  choice.type = 9;
  choice.host = "before";
  choice.port = 7;
  LookupSystemProxy(url, choice);
  return choice;
}

TEST(LookupSystemProxy, WithoutSettingsIsDirectAndKeepsHostAndPort) {
  SystemProxySetting none("", "");
  ASSERT_TRUE(none.ok());
  const ProxyChoice choice = Lookup("http://files.example.test");
  EXPECT_EQ(choice.type, kProxyDirect);
  EXPECT_EQ(choice.host, "before");
  EXPECT_EQ(choice.port, 7);
}

TEST(LookupSystemProxy, ReadsTheManualProxyListOfTheUserSettings) {
  struct Case {
    const char* manual;
    ProxyType type;
    const char* host;
    uint16_t port;
  };
  for (const Case& c : {Case{"myproxy:8080", 1, "myproxy", 8080}, Case{"https=a:1;http=b:2", 1, "b", 2},
                        Case{"a:1;b:2", 1, "b", 2}, Case{"socks=s:1080", 0, "before", 7},
                        Case{"http=127.0.0.32:3128;ftp=f:21", 1, "127.0.0.32", 3128}}) {
    SystemProxySetting setting(c.manual, "");
    ASSERT_TRUE(setting.ok());
    const ProxyChoice choice = Lookup("http://files.example.test");
    EXPECT_EQ(choice.type, c.type) << c.manual;
    EXPECT_EQ(choice.host, c.host) << c.manual;
    EXPECT_EQ(choice.port, c.port) << c.manual;
  }
}

// Each case serves its script from a server of its own: WinHTTP keeps a
// script per address for a while.
TEST(LookupSystemProxy, AsksTheConfigurationScriptForTheAddress) {
  const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (host == \"tunnel.example.test\") return \"PROXY 127.0.0.32:3128\";\n"
      "  return \"DIRECT\";\n"
      "}\n";
  struct Case {
    const char* url;
    ProxyType type;
    const char* host;
    uint16_t port;
  };
  for (const Case& c : {Case{"http://tunnel.example.test", 1, "127.0.0.32", 3128},
                        Case{"http://direct.example.test", 0, "before", 7}}) {
    FileHttpServer pac;
    ASSERT_TRUE(pac.Start(kPacHost, script, "application/x-ns-proxy-autoconfig"));
    // A manual proxy is ignored while a script is set.
    SystemProxySetting setting("manual.example.test:1",
                               "http://" + pac.address() + ":" + std::to_string(pac.port()) + "/proxy.pac");
    ASSERT_TRUE(setting.ok());
    const ProxyChoice choice = Lookup(c.url);
    EXPECT_EQ(choice.type, c.type) << c.url;
    EXPECT_EQ(choice.host, c.host) << c.url;
    EXPECT_EQ(choice.port, c.port) << c.url;
    EXPECT_GE(pac.Accepted(), 1) << c.url;
  }
}

TEST(LookupSystemProxy, AScriptThatCannotBeFetchedGivesDirect) {
  // Nothing listens there: the server is stopped before the lookup.
  FileHttpServer pac;
  ASSERT_TRUE(pac.Start(kPacHost, "", "text/plain"));
  const std::string url = "http://" + pac.address() + ":" + std::to_string(pac.port()) + "/gone.pac";
  pac.Stop();
  SystemProxySetting setting("manual.example.test:1", url);
  ASSERT_TRUE(setting.ok());
  const ProxyChoice choice = Lookup("http://files.example.test");
  EXPECT_EQ(choice.type, kProxyDirect);
  EXPECT_EQ(choice.host, "before");
}

}  // namespace
}  // namespace ferncrest
