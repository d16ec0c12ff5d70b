// The completion step against a settings file of its own, a channel answer
// that can be pending, failed or ready, and the real MD5.
#include "app/completion_handover.h"

#include <gtest/gtest.h>

#include <string>

#include "download/install_settings.h"
#include "fake_channel.h"
#include "pages/install_flags.h"
#include "service/gateway_request.h"
#include "support/recording_logger.h"
#include "support/test_support.h"
#include "util/core/utf8.h"
#include "util/md5.h"

namespace ferncrest {
namespace {

constexpr char kDefault[] = "http://127.0.0.6/datarecovery-welcome";
constexpr char kIdentifier[] = "00-1A-2B-3C-4D-5E";

class CompletionHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IsFirstInstall = 1;
    IsReinstall = 0;
  }
  void TearDown() override {
    IsFirstInstall = 1;
    IsReinstall = 0;
  }

  HandoverSources Sources() {
    HandoverSources sources;
    sources.settings = &settings;
    sources.channel = &channel;
    sources.channelCode = [this] { return code; };
    sources.packageVersion = [] { return std::string("2.1.0.8"); };
    sources.mid = [] { return std::string("0123456789abcdef0123456789abcdef"); };
    sources.machineIdentifier = [this] { return identifier; };
    sources.md5Of = [](const std::string& bytes) { return Md5OfBuffer(bytes); };
    sources.now = [this] { return clock++; };
    sources.sleep = [this](DWORD ms) { sleptMs += ms; };
    sources.packageBaseName = [] { return std::string("ferncrest_U12345678"); };
    sources.defaultWelcomeBase = kDefault;
    return sources;
  }

  std::string Key(const wchar_t* key) { return WideToUtf8(settings.file().Read(key)); }

  testing::ScratchDir dir;
  InstallSettings settings{dir / L"config.ini"};
  FakeChannel channel;
  testing::RecordingLogger logger;
  std::string code = "12345678";
  std::string identifier = kIdentifier;
  int64_t clock = 1700000000;
  DWORD sleptMs = 0;
};

// The address up to "&session_id=", its MD5, and the value after it.
void ExpectSessionOf(const std::string& url, const std::string& inFile) {
  const size_t at = url.find("&session_id=");
  ASSERT_NE(at, std::string::npos) << url;
  const std::string value = url.substr(at + 12, 32);
  EXPECT_EQ(value, Md5OfBuffer(url.substr(0, at)));
  EXPECT_EQ(value, inFile);
}

TEST_F(CompletionHandoverTest, DefaultWelcomePageAndEveryHandoverKey) {
  const Handover handover = WriteHandover(Sources(), logger);
  const std::string url = WideToUtf8(handover.welcomeUrl);
  const std::string cam = Md5OfBuffer(std::string(kIdentifier));
  EXPECT_EQ(url.substr(0, url.find("&session_id=")),
            std::string(kDefault) + "?_channel=12345678&_mid=0123456789abcdef0123456789abcdef&cam=" + cam +
                "&app_version=2.1.0.8&time_stamp=1700000001");
  EXPECT_EQ(url.find("&ad_account="), std::string::npos);
  EXPECT_EQ(url.find("&def_welcom_url="), std::string::npos);
  ExpectSessionOf(url, Key(L"session_id"));

  EXPECT_EQ(Key(L"install"), "1");
  EXPECT_EQ(Key(L"end_timestamp"), "1700000000");
  EXPECT_EQ(Key(L"is_sem"), "0");
  EXPECT_EQ(Key(L"cam"), cam);
  EXPECT_EQ(Key(L"channel_id"), "12345678");
  EXPECT_EQ(Key(L"mid"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(Key(L"app_id"), "56426726");
  EXPECT_EQ(Key(L"app_version"), "2.1.0.8");
  EXPECT_EQ(Key(L"advertising_account_name"), "");
  // Written only when the page opens it.
  EXPECT_EQ(Key(L"welcome_url"), "");
  EXPECT_FALSE(handover.attribution);

  ASSERT_EQ(logger.Events().size(), 1u);
  const testing::RecordedEvent event = logger.Events()[0];
  EXPECT_EQ(event.name, "pSoftInstallResult");
  EXPECT_EQ(event.properties,
            (std::vector<std::string>{"is_first_install=true", "is_reinstall=false", "install_status=安装成功",
                                      "soft_package_name=ferncrest_U12345678", "install_type=安装器"}));
}

TEST_F(CompletionHandoverTest, ConfiguredWelcomePageCarriesTheAccountAndTheDefault) {
  channel.welcome = "http://127.0.0.7/welcome?src=a";
  channel.account = "ferncrest ads";
  channel.attribution = true;
  IsFirstInstall = 0;
  IsReinstall = 1;
  const Handover handover = WriteHandover(Sources(), logger);
  const std::string url = WideToUtf8(handover.welcomeUrl);
  EXPECT_EQ(url.rfind("http://127.0.0.7/welcome?src=a&_channel=12345678&_mid=", 0), 0u) << url;
  EXPECT_NE(url.find("&ad_account=ferncrest+ads&def_welcom_url=http%3A%2F%2F127.0.0.6%2Fdatarecovery-welcome"),
            std::string::npos)
      << url;
  ExpectSessionOf(url, Key(L"session_id"));
  EXPECT_EQ(Key(L"is_sem"), "1");
  EXPECT_EQ(Key(L"advertising_account_name"), "ferncrest ads");
  EXPECT_TRUE(handover.attribution);
  EXPECT_EQ(logger.Events()[0].bools.at("is_first_install"), false);
  EXPECT_EQ(logger.Events()[0].bools.at("is_reinstall"), true);
}

TEST_F(CompletionHandoverTest, EmptyValuesKeepWhatTheFileHad) {
  settings.file().Write(L"advertising_account_name", L"earlier");
  settings.file().Write(L"cam", L"earlier-cam");
  identifier.clear();
  code.clear();
  const std::string url = WideToUtf8(WriteHandover(Sources(), logger).welcomeUrl);
  EXPECT_NE(url.find("?_channel=&_mid="), std::string::npos) << url;
  EXPECT_NE(url.find("&cam=&app_version="), std::string::npos) << url;
  EXPECT_EQ(Key(L"advertising_account_name"), "earlier");
  EXPECT_EQ(Key(L"cam"), "earlier-cam");
  EXPECT_EQ(Key(L"channel_id"), "");
}

TEST_F(CompletionHandoverTest, ChannelAnswerCountsOnlyWhenItArrivedComplete) {
  struct Case {
    const char* name;
    int pendingLooks;
    FetchStatus status;
    const char* welcome;
    bool configured;
    DWORD slept;
  };
  for (const Case& c : {
           Case{"ready at once", 0, kFetchReady, "http://127.0.0.7/w", true, 0},
           Case{"ready after three looks", 3, kFetchReady, "http://127.0.0.7/w", true, 150},
           Case{"still pending after two seconds", 1000, kFetchReady, "http://127.0.0.7/w", false, 2000},
           Case{"failed", 0, kFetchFailed, "http://127.0.0.7/w", false, 0},
           Case{"not an address", 0, kFetchReady, "javascript:alert(1)", false, 0},
           Case{"not text", 0, kFetchReady, "http://127.0.0.7/\xC3\x28", false, 0},
       }) {
    channel = FakeChannel();
    channel.pendingLooks = c.pendingLooks;
    channel.status = c.status;
    channel.welcome = c.welcome;
    channel.attribution = true;
    sleptMs = 0;
    const Handover handover = WriteHandover(Sources(), logger);
    const std::string url = WideToUtf8(handover.welcomeUrl);
    EXPECT_EQ(url.rfind(c.configured ? "http://127.0.0.7/w?" : kDefault, 0), 0u) << c.name << ": " << url;
    EXPECT_EQ(Key(L"is_sem"), c.configured ? "1" : "0") << c.name;
    EXPECT_EQ(handover.attribution, c.status == kFetchReady && c.pendingLooks < 40) << c.name;
    EXPECT_EQ(sleptMs, c.slept) << c.name;
  }
}

TEST_F(CompletionHandoverTest, NoChannelServiceGivesTheDefaultPage) {
  HandoverSources sources = Sources();
  sources.channel = nullptr;
  const Handover handover = WriteHandover(sources, logger);
  EXPECT_EQ(WideToUtf8(handover.welcomeUrl).rfind(kDefault, 0), 0u);
  EXPECT_FALSE(handover.attribution);
}

}  // namespace
}  // namespace ferncrest
