#include "service/server_info.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "gateway_peer.h"
#include "settings.h"

namespace ferncrest {
namespace {

using testing::GatewayRequests;
using testing::ReadGatewayLog;
using testing::SetChannelCode;
using testing::SetGatewayControl;
using testing::ThreadWatch;
using testing::WaitFetched;

// --- the lenient answer checks -----------------------------------------

bool Fails(const std::string& body) {
  try {
    ParseChannelAnswer(body);
  } catch (...) {
    return true;
  }
  return false;
}

TEST(ChannelAnswer, FailsOnlyOnUnreadableAnswers) {
  for (const char* body : {"", "{\"code\":", "{\"code\":5,\"data\":{}}", "{\"code\":null}",
                           "{\"code\":\"server.success\",\"data\":{\"wrenlyOcpc\":\"1\"}}",
                           "{\"code\":\"server.success\",\"data\":{\"wrenlyOcpc\":\"true\"}}",
                           "{\"code\":\"server.success\",\"data\":{\"appId\":{}}}",
                           "{\"code\":\"server.success\",\"data\":[1]}"})
    EXPECT_TRUE(Fails(body)) << body;
}

TEST(ChannelAnswer, MissingMembersOrAnotherCodeGiveAnEmptyRecord) {
  for (const char* body : {"{}", "{\"code\":\"server.success\"}", "{\"data\":{\"appId\":\"1\"}}",
                           "{\"code\":\"server.error\",\"data\":{\"appId\":\"1\"}}",
                           "{\"code\":\"server.success\",\"data\":null}"}) {
    const ChannelRecord r = ParseChannelAnswer(body);
    EXPECT_TRUE(r.appId.empty() && r.appName.empty() && r.welcomeUrl.empty() && r.advertisingAccountName.empty() &&
                !r.wrenlyOcpc)
        << body;
  }
}

TEST(ChannelAnswer, ReadsTextsAndTheFlag) {
  const ChannelRecord r = ParseChannelAnswer(
      R"({"code":"server.success","data":{"appId":123,"appName":"N","welcomeUrl":"http://w",
          "advertisingAccountName":null,"wrenlyOcpc":1}})");
  EXPECT_EQ(r.appId, "123");
  EXPECT_EQ(r.appName, "N");
  EXPECT_EQ(r.welcomeUrl, "http://w");
  EXPECT_EQ(r.advertisingAccountName, "");
  EXPECT_TRUE(r.wrenlyOcpc);
  struct Row {
    const char* json;
    bool value;
  } flags[] = {{"true", true}, {"false", false}, {"0", false}, {"2", true}, {"0.5", true}, {"null", false}};
  for (const Row& row : flags)
    EXPECT_EQ(ParseChannelAnswer(std::string(R"({"code":"server.success","data":{"wrenlyOcpc":)") + row.json + "}}")
                  .wrenlyOcpc,
              row.value)
        << row.json;
}

TEST(ChannelRequest, PathCarriesTheCodeUnescaped) {
  EXPECT_EQ(ChannelRequestPath("a b&c"), "/applicationService/channel/welcome?channel=a b&c");
}

TEST(ServerInfo, AnEmptyChannelCodeIsReadyAtOnceWithoutARequest) {
  SetChannelCode("");
  const size_t mark = testing::GatewayStateDir() ? ReadGatewayLog().size() : 0;
  CServerInfo info;
  ASSERT_EQ(WaitFetched(info, 1000), kFetchReady);
  EXPECT_STREQ(info.GetWelcomeUrl(), "");
  EXPECT_STREQ(info.GetAppId(), "");
  EXPECT_FALSE(info.GetWrenlyOcpc());
  if (testing::GatewayStateDir()) {
    EXPECT_TRUE(GatewayRequests(mark, "channel").empty());
  }
}

// --- end to end through the fake gateway ---------------------------------

TEST(PeerGatewayServerInfo, AsksWithTheExactRequestAndKeepsTheAnswer) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl("{}");
  SetChannelCode("ab c&d");
  const size_t mark = ReadGatewayLog().size();
  CServerInfo info;
  ASSERT_EQ(WaitFetched(info, 5000), kFetchReady);
  EXPECT_STREQ(info.GetAppId(), "56426726");
  EXPECT_STREQ(info.GetAppName(), "Ferncrest");
  EXPECT_TRUE(info.GetWrenlyOcpc());
  EXPECT_STREQ(info.GetWelcomeUrl(), "http://127.0.0.6/welcome/ferncrest?src=sem");
  EXPECT_STREQ(info.GetAdvertisingAccountName(), "ferncrest_sem_01");
  info.ClearWelcomeUrl();
  EXPECT_STREQ(info.GetWelcomeUrl(), "");
  const auto requests = GatewayRequests(mark, "channel");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(), "/applicationService/channel/welcome?channel=ab c&d");
  EXPECT_EQ(requests[0]["host"].asString(), settings::kGatewayHost);
  EXPECT_EQ(requests[0]["server"].asString(), settings::kGatewayHost);
  EXPECT_TRUE(requests[0]["rejected"].isNull());
  SetChannelCode("");
}

TEST(PeerGatewayServerInfo, LenientRowsEndToEnd) {
  SKIP_WITHOUT_GATEWAY();
  SetChannelCode("c1");
  struct Row {
    const char* control;
    FetchStatus status;
    bool filled;  // the fixture's record; otherwise all empty
    size_t requests;
  } rows[] = {
      {R"({"rules":{"channel":{"fault":"invalid_json"}}})", kFetchFailed, false, 1},
      {R"({"rules":{"channel":{"fault":"empty"}}})", kFetchFailed, false, 3},
      {R"({"rules":{"channel":{"fault":"body","body":"{}"}}})", kFetchReady, false, 1},
      {R"({"rules":{"channel":{"fault":"missing_members","members":["code"]}}})", kFetchReady, false, 1},
      {R"({"rules":{"channel":{"fault":"missing_members","members":["data"]}}})", kFetchReady, false, 1},
      {R"({"rules":{"channel":{"fault":"wrong_code"}}})", kFetchReady, false, 1},
      {R"({"rules":{"channel":{"set":{"code":7}}}})", kFetchFailed, false, 1},
      {R"({"rules":{"channel":{"set":{"data.wrenlyOcpc":"1"}}}})", kFetchFailed, false, 1},
      {R"({"rules":{"channel":{"set":{"data.wrenlyOcpc":1},"fault":"numbers_as_strings"}}})", kFetchFailed, false,
       1},
      {R"({"rules":{"channel":{"fault":"chunked"}}})", kFetchReady, true, 1},
  };
  for (const Row& row : rows) {
    SetGatewayControl(row.control);
    const size_t mark = ReadGatewayLog().size();
    CServerInfo info;
    EXPECT_EQ(WaitFetched(info, 5000), row.status) << row.control;
    EXPECT_STREQ(info.GetAppName(), row.filled ? "Ferncrest" : "") << row.control;
    EXPECT_STREQ(info.GetWelcomeUrl(), row.filled ? "http://127.0.0.6/welcome/ferncrest?src=sem" : "")
        << row.control;
    EXPECT_EQ(info.GetWrenlyOcpc(), row.filled) << row.control;
    EXPECT_EQ(GatewayRequests(mark, "channel").size(), row.requests) << row.control;
  }
  SetGatewayControl("{}");
  SetChannelCode("");
}

TEST(PeerGatewayServerInfo, AMissingMemberStaysEmptyAndANumericFlagCounts) {
  SKIP_WITHOUT_GATEWAY();
  SetChannelCode("c2");
  SetGatewayControl(
      R"({"rules":{"channel":{"fault":"missing_members","members":["data.welcomeUrl"],"set":{"data.wrenlyOcpc":0}}}})");
  {
    CServerInfo info;
    ASSERT_EQ(WaitFetched(info, 5000), kFetchReady);
    EXPECT_STREQ(info.GetWelcomeUrl(), "");
    EXPECT_STREQ(info.GetAdvertisingAccountName(), "ferncrest_sem_01");
    EXPECT_FALSE(info.GetWrenlyOcpc());
  }
  SetGatewayControl(R"({"rules":{"channel":{"set":{"data.wrenlyOcpc":1}}}})");
  {
    CServerInfo info;
    ASSERT_EQ(WaitFetched(info, 5000), kFetchReady);
    EXPECT_TRUE(info.GetWrenlyOcpc());
  }
  SetGatewayControl("{}");
  SetChannelCode("");
}

TEST(PeerGatewayServerInfo, GivesUpAfterThreeAttemptsThreeHundredMillisecondsApart) {
  SKIP_WITHOUT_GATEWAY();
  SetChannelCode("c3");
  SetGatewayControl(R"({"rules":{"channel":{"fault":"close"}}})");
  const size_t mark = ReadGatewayLog().size();
  CServerInfo info;
  ASSERT_EQ(WaitFetched(info, 5000), kFetchFailed);
  const auto requests = GatewayRequests(mark, "channel");
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 1; i < requests.size(); ++i) {
    const double gap = requests[i]["time"].asDouble() - requests[i - 1]["time"].asDouble();
    EXPECT_GT(gap, 0.29) << i;
    EXPECT_LT(gap, 0.6) << i;
    EXPECT_EQ(requests[i]["server"].asString(), settings::kGatewayHost);
  }
  // The third attempt may still succeed.
  SetGatewayControl(R"({"rules":{"channel":{"fault":"close","times":2}}})");
  CServerInfo third;
  EXPECT_EQ(WaitFetched(third, 5000), kFetchReady);
  EXPECT_STREQ(third.GetAppName(), "Ferncrest");
  SetGatewayControl("{}");
  SetChannelCode("");
}

TEST(PeerGatewayServerInfo, ThreeRefusedConnectionsFail) {
  SKIP_WITHOUT_GATEWAY();
  SetChannelCode("c4");
  SetGatewayControl(R"({"refuse":true})");
  const DWORD start = GetTickCount();
  CServerInfo info;
  EXPECT_EQ(WaitFetched(info, 5000), kFetchFailed);
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 590u);
  EXPECT_LT(took, 3000u);
  SetGatewayControl("{}");
  SetChannelCode("");
}

TEST(PeerGatewayServerInfo, AStalledAttemptCostsOneTimeOutThenTheNextAnswers) {
  SKIP_WITHOUT_GATEWAY();
  SetChannelCode("c5");
  SetGatewayControl(R"({"rules":{"channel":{"fault":"stall","times":1}}})");
  const DWORD start = GetTickCount();
  CServerInfo info;
  ASSERT_EQ(WaitFetched(info, 9000), kFetchReady);
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 5200u);
  EXPECT_LT(took, 7500u);
  EXPECT_STREQ(info.GetAppName(), "Ferncrest");
  SetGatewayControl("{}");
  SetChannelCode("");
}

TEST(PeerGatewayServerInfo, DestroyingItEndsTheRetrySleepAtOnce) {
  SKIP_WITHOUT_GATEWAY();
  SetChannelCode("c6");
  SetGatewayControl(R"({"rules":{"channel":{"fault":"close","times":1}}})");
  auto info = std::make_unique<CServerInfo>();
  const ThreadWatch thread(info->FetchThreadHandle());
  Sleep(100);  // inside the 300 ms sleep before the second attempt
  const DWORD start = GetTickCount();
  info.reset();
  EXPECT_LT(GetTickCount() - start, 100u);
  EXPECT_TRUE(thread.Ended(500)) << "the retry sleep ends with the cancellation";
  SetGatewayControl("{}");
  SetChannelCode("");
}

}  // namespace
}  // namespace ferncrest
