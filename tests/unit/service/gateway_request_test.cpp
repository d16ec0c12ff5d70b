#include "service/gateway_request.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "gateway_peer.h"
#include "service/server_info.h"
#include "settings.h"

namespace ferncrest {
namespace {

// A scripted attempt: answers empty (or throws) a number of times, then
// BODY; records each host and when it was asked. One test at a time.
struct Script {
  int emptyAnswers = 0;
  bool throwInstead = false;
  std::string body = "answer";
  GatewayFetchState* cancelAfterAttempt = nullptr;
  struct Call {
    std::string host;
    std::string path;
    DWORD at;
  };
  std::vector<Call> calls;
};
Script* script = nullptr;

std::string ScriptedAttempt(const std::string& host, const std::string& path, HANDLE) {
  script->calls.push_back({host, path, GetTickCount()});
  if (script->cancelAfterAttempt) script->cancelAfterAttempt->Cancel();
  if (static_cast<int>(script->calls.size()) <= script->emptyAnswers) {
    if (script->throwInstead) throw "Connect failed";
    return std::string();
  }
  return script->body;
}

class TestState : public GatewayFetchState {
 public:
  ~TestState() override = default;
};

class RetryRule : public ::testing::Test {
 protected:
  RetryRule() { script = &script_; }
  ~RetryRule() override {
    script = nullptr;
    state_->Release();
  }
  Script script_;
  TestState* state_ = new TestState();
};

TEST_F(RetryRule, ChannelMakesThreeAttemptsOnTheGatewayThreeHundredMillisecondsApart) {
  for (bool throwing : {false, true}) {
    script_ = Script();
    script_.emptyAnswers = 99;
    script_.throwInstead = throwing;
    std::string body = "x";
    EXPECT_TRUE(FetchByChannelRule(*state_, "/p", body, &ScriptedAttempt));
    EXPECT_EQ(body, "");
    ASSERT_EQ(script_.calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(script_.calls[i].host, settings::kGatewayHost);
      EXPECT_EQ(script_.calls[i].path, "/p");
      if (i > 0) {
        const DWORD gap = script_.calls[i].at - script_.calls[i - 1].at;
        EXPECT_GE(gap, 290u);
        EXPECT_LT(gap, 450u);
      }
    }
  }
}

TEST_F(RetryRule, ChannelStopsAtTheFirstAnswer) {
  script_.emptyAnswers = 1;
  std::string body;
  EXPECT_TRUE(FetchByChannelRule(*state_, "/p", body, &ScriptedAttempt));
  EXPECT_EQ(body, "answer");
  EXPECT_EQ(script_.calls.size(), 2u);
}

TEST_F(RetryRule, ChannelEndsAfterAnEmptyAttemptWhenCancelled) {
  script_.emptyAnswers = 99;
  script_.cancelAfterAttempt = state_;
  std::string body;
  EXPECT_FALSE(FetchByChannelRule(*state_, "/p", body, &ScriptedAttempt));
  EXPECT_EQ(script_.calls.size(), 1u);
}

TEST_F(RetryRule, PackageTriesTheFallbackInTheSameCycleAndSleepsBetweenCycles) {
  script_.emptyAnswers = 5;  // two whole cycles and the gateway of the third fail
  std::string body;
  EXPECT_TRUE(FetchByPackageRule(*state_, "/q", body, &ScriptedAttempt));
  EXPECT_EQ(body, "answer");
  ASSERT_EQ(script_.calls.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(script_.calls[i].host, i % 2 == 0 ? settings::kGatewayHost : settings::kGatewayFallbackIp) << i;
    if (i == 0) continue;
    const DWORD gap = script_.calls[i].at - script_.calls[i - 1].at;
    if (i % 2 == 1) {
      EXPECT_LT(gap, 100u) << "fallback follows at once";
    } else {
      EXPECT_GE(gap, 290u) << "a new cycle sleeps";
      EXPECT_LT(gap, 450u);
    }
  }
}

TEST_F(RetryRule, PackageKeepsCyclingUntilCancelled) {
  script_.emptyAnswers = 1000000;
  script_.throwInstead = true;
  struct Canceller {
    static DWORD WINAPI Run(void* state) {
      Sleep(1400);
      static_cast<GatewayFetchState*>(state)->Cancel();
      return 0;
    }
  };
  HANDLE canceller = CreateThread(nullptr, 0, &Canceller::Run, state_, 0, nullptr);
  ASSERT_NE(canceller, nullptr);
  const DWORD start = GetTickCount();
  std::string body;
  EXPECT_FALSE(FetchByPackageRule(*state_, "/q", body, &ScriptedAttempt));
  const DWORD took = GetTickCount() - start;
  WaitForSingleObject(canceller, 5000);
  CloseHandle(canceller);
  // 1.4 s hold five cycles (0, 300, 600, 900, 1200 ms); the sleep of the
  // sixth is cut short by the cancellation.
  EXPECT_EQ(script_.calls.size(), 10u);
  EXPECT_LT(took, 1600u);
}

TEST_F(RetryRule, ACancelledPackageFetchIgnoresTheFallback) {
  script_.emptyAnswers = 99;
  script_.cancelAfterAttempt = state_;
  std::string body;
  EXPECT_FALSE(FetchByPackageRule(*state_, "/q", body, &ScriptedAttempt));
  ASSERT_EQ(script_.calls.size(), 1u);
  EXPECT_EQ(script_.calls[0].host, settings::kGatewayHost);
}

// --- against the fake gateway -------------------------------------------

using testing::GatewayRequests;
using testing::ReadGatewayLog;
using testing::SetGatewayControl;

TEST(PeerGatewayRequest, SendsTheExactRequestAndReadsTheBody) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl("{}");
  const size_t mark = ReadGatewayLog().size();
  const std::string path = ChannelRequestPath("ab c&d");
  for (const char* host : {settings::kGatewayHost, settings::kGatewayFallbackIp}) {
    const std::string body = GatewayGet(host, path);
    EXPECT_NE(body.find("\"server.success\""), std::string::npos) << body;
  }
  const auto requests = GatewayRequests(mark, "channel");
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string host = i == 0 ? settings::kGatewayHost : settings::kGatewayFallbackIp;
    EXPECT_EQ(requests[i]["server"].asString(), host);
    EXPECT_EQ(requests[i]["head"].asString(),
              "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(requests[i]["port"].asInt(), 80);
  }
}

TEST(PeerGatewayRequest, AnythingButStatus200IsAnEmptyAnswer) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl(R"({"rules": {"channel": {"fault": "status", "status": 500, "body": "{\"code\":\"x\"}"}}})");
  EXPECT_EQ(GatewayGet(settings::kGatewayHost, ChannelRequestPath("c")), "");
  SetGatewayControl(R"({"rules": {"channel": {"fault": "not_found"}}})");
  EXPECT_EQ(GatewayGet(settings::kGatewayHost, ChannelRequestPath("c")), "");
  SetGatewayControl(R"({"rules": {"channel": {"fault": "close"}}})");
  EXPECT_ANY_THROW(GatewayGet(settings::kGatewayHost, ChannelRequestPath("c")));
  SetGatewayControl("{}");
}

}  // namespace
}  // namespace ferncrest
