#include "service/pkg_info.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway_peer.h"
#include "service/app_info.h"
#include "settings.h"
#include "support/test_support.h"
#include "util/core/utf8.h"
#include "util/windows_version.h"

namespace ferncrest {
namespace {

using testing::GatewayRequests;
using testing::ReadGatewayLog;
using testing::SetGatewayControl;
using testing::ThreadWatch;
using testing::WaitFetched;

// --- the strict answer checks ------------------------------------------

const char* Failure(const std::string& body) {
  try {
    ParsePackageAnswer(body);
  } catch (const char* text) {
    return text;
  } catch (...) {
    return "other";
  }
  return nullptr;
}

TEST(PackageAnswer, FailsOnTheStrictRows) {
  struct Row {
    const char* body;
    const char* failure;
  } rows[] = {
      {"", "parse decrypt data error"},
      {"{\"code\":\"server.success\",", "parse decrypt data error"},
      {"{}", "member not exist"},
      {"{\"code\":\"server.success\"}", "member not exist"},
      {"{\"data\":{}}", "member not exist"},
      {"[1]", "member not exist"},
      {"{\"code\":\"server.error\",\"data\":{}}", "request error"},
      {"{\"code\":1,\"data\":{}}", "request error"},
      {"{\"code\":\"server.success\",\"data\":{\"md5\":[1]}}", "other"},
      {"{\"code\":\"server.success\",\"data\":{\"size\":{}}}", "other"},
      {"{\"code\":\"server.success\",\"data\":[]}", "other"},
  };
  for (const Row& row : rows) {
    const char* got = Failure(row.body);
    ASSERT_NE(got, nullptr) << row.body;
    EXPECT_STREQ(got, row.failure) << row.body;
  }
}

TEST(PackageAnswer, ReadsMembersAndKeepsDefaultsForMissingOnes) {
  const PackageRecord full = ParsePackageAnswer(
      R"({"code":"server.success","data":{"softwareCode":"s","versionCode":"2.0","downloadUrl":"http://a/b",
          "size":1024,"installationSize":"2048","md5":"abc"}})");
  EXPECT_EQ(full.softwareCode, "s");
  EXPECT_EQ(full.versionCode, "2.0");
  EXPECT_EQ(full.md5, "abc");
  EXPECT_EQ(full.size, 1024);
  EXPECT_EQ(full.installationSize, 2048);
  ASSERT_EQ(full.urls.size(), 1u);
  EXPECT_EQ(full.urls[0].address, "http://a/b");
  EXPECT_EQ(full.urls[0].kind, 0);
  EXPECT_EQ(full.urls[0].weight, 0u);

  for (const char* data : {"{}", "null", R"({"size":0})", R"({"size":"abc"})", R"({"size":null})"}) {
    const PackageRecord empty = ParsePackageAnswer(std::string(R"({"code":"server.success","data":)") + data + "}");
    EXPECT_EQ(empty.size, kDefaultPackageSize) << data;
    EXPECT_EQ(empty.installationSize, kDefaultInstallationSize) << data;
    EXPECT_TRUE(empty.urls.empty() && empty.versionCode.empty() && empty.md5.empty()) << data;
  }
}

TEST(PackageAnswer, TextsAndNumbersConvertLikeTheLibrary) {
  struct Row {
    const char* json;
    const char* text;
  } rows[] = {{"\"x\"", "x"}, {"12", "12"}, {"-3", "-3"}, {"true", "true"}, {"false", "false"}, {"null", ""}};
  for (const Row& row : rows) {
    const PackageRecord r =
        ParsePackageAnswer(std::string(R"({"code":"server.success","data":{"md5":)") + row.json + "}}");
    EXPECT_EQ(r.md5, row.text) << row.json;
  }
  EXPECT_EQ(ReadInt64(" 1024abc"), 1024);
  EXPECT_EQ(ReadInt64("-7"), -7);
  EXPECT_EQ(ReadInt64("9223372036854775807"), INT64_C(9223372036854775807));
  EXPECT_EQ(ReadInt64("true"), 0);
  EXPECT_EQ(ReadInt64(""), 0);
}

TEST(PackageAnswer, EntriesAreOrderedByWeightStably) {
  std::vector<DownloadEntry> urls = {{0, "a", 1}, {0, "b", 5}, {0, "c", 1}, {0, "d", 5}};
  SortByWeight(urls);
  std::string order;
  for (const auto& e : urls) order += e.address;
  EXPECT_EQ(order, "bdac");
}

TEST(PackageRequest, PathCarriesTheVersionAndTheBitness) {
  EXPECT_EQ(PackageRequestPath("1.2.3.4", false),
            "/applicationService/installer/getAppVersion?appId=56426726&versionCode=1.2.3.4&packageSystemSupport=1");
  EXPECT_EQ(PackageRequestPath("", true),
            "/applicationService/installer/getAppVersion?appId=56426726&versionCode=0.9.0.1&packageSystemSupport=2");
}

// --- end to end through the fake gateway ---------------------------------

std::string ExpectedPath() {
  IAppInfo* app = CAppInfo::GetInstance();
  return PackageRequestPath(app ? WideToUtf8(app->GetProductVersion(std::wstring())) : std::string(),
                            Is64BitWindows());
}

TEST(PeerGatewayPkgInfo, AsksTheGatewayOnceWithTheExactRequestAndKeepsTheAnswer) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl("{}");
  const size_t mark = ReadGatewayLog().size();
  CPkgInfo info;
  ASSERT_EQ(WaitFetched(info, 5000), kFetchReady);
  ASSERT_NE(info.SettledEvent(), nullptr);
  EXPECT_EQ(WaitForSingleObject(info.SettledEvent(), 0), WAIT_OBJECT_0) << "set once ready";
  EXPECT_EQ(info.GetPackageSize(), 16203904);
  EXPECT_EQ(info.GetInstallationSize(), 48234496);
  ASSERT_NE(info.GetVersionCode(), nullptr);
  EXPECT_STREQ(info.GetVersionCode(), "2.1.0.8");
  ASSERT_NE(info.GetMd5(), nullptr);
  EXPECT_STREQ(info.GetMd5(), "3c59dc048e8850243be8079a5c74d079");
  ASSERT_EQ(info.GetUrlCount(), 1u);
  EXPECT_STREQ(info.GetUrl(0), "http://127.0.0.7/software/release/ferncrest/2.1.0.8/ferncrest_setup.exe");
  EXPECT_EQ(info.GetUrl(1), nullptr);

  const auto requests = GatewayRequests(mark, "package");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(), ExpectedPath());
  EXPECT_EQ(requests[0]["host"].asString(), settings::kGatewayHost);
  EXPECT_EQ(requests[0]["server"].asString(), settings::kGatewayHost);
  EXPECT_TRUE(requests[0]["rejected"].isNull());
  EXPECT_NE(requests[0]["path"].asString().find(Is64BitWindows() ? "packageSystemSupport=2" : "packageSystemSupport=1"),
            std::string::npos);

  info.Clear();
  EXPECT_EQ(info.GetUrlCount(), 0u);
  EXPECT_EQ(info.GetVersionCode(), nullptr);
  EXPECT_EQ(info.GetMd5(), nullptr);
  EXPECT_EQ(info.GetPackageSize(), 0);
  EXPECT_EQ(info.GetInstallationSize(), 0);
}

TEST(PeerGatewayPkgInfo, StrictRowsEndToEnd) {
  SKIP_WITHOUT_GATEWAY();
  struct Row {
    const char* control;
    FetchStatus status;
    int64_t size;
    int64_t installationSize;
    const char* md5;  // null: none
    unsigned urls;
  } rows[] = {
      {R"({"rules":{"package":{"fault":"invalid_json"}}})", kFetchFailed, kDefaultPackageSize,
       kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"fault":"body","body":"{}"}}})", kFetchFailed, kDefaultPackageSize,
       kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"fault":"missing_members","members":["code"]}}})", kFetchFailed,
       kDefaultPackageSize, kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"fault":"missing_members","members":["data"]}}})", kFetchFailed,
       kDefaultPackageSize, kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"fault":"wrong_code"}}})", kFetchFailed, kDefaultPackageSize,
       kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"fault":"wrong_code","code":"server.Success"}}})", kFetchFailed,
       kDefaultPackageSize, kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"fault":"missing_members","members":["data.size","data.installationSize","data.md5","data.downloadUrl"]}}})",
       kFetchReady, kDefaultPackageSize, kDefaultInstallationSize, nullptr, 0},
      {R"({"rules":{"package":{"set":{"data.size":0,"data.installationSize":"abc"}}}})", kFetchReady,
       kDefaultPackageSize, kDefaultInstallationSize, "3c59dc048e8850243be8079a5c74d079", 1},
      {R"({"rules":{"package":{"fault":"numbers_as_strings"}}})", kFetchReady, 16203904, 48234496,
       "3c59dc048e8850243be8079a5c74d079", 1},
      {R"({"rules":{"package":{"set":{"data.size":1024}}}})", kFetchReady, 1024, 48234496,
       "3c59dc048e8850243be8079a5c74d079", 1},
      {R"({"rules":{"package":{"set":{"data.size":"1024"}}}})", kFetchReady, 1024, 48234496,
       "3c59dc048e8850243be8079a5c74d079", 1},
      {R"({"rules":{"package":{"fault":"chunked"}}})", kFetchReady, 16203904, 48234496,
       "3c59dc048e8850243be8079a5c74d079", 1},
  };
  for (const Row& row : rows) {
    SetGatewayControl(row.control);
    const size_t mark = ReadGatewayLog().size();
    CPkgInfo info;
    EXPECT_EQ(WaitFetched(info, 5000), row.status) << row.control;
    EXPECT_EQ(info.GetPackageSize(), row.size) << row.control;
    EXPECT_EQ(info.GetInstallationSize(), row.installationSize) << row.control;
    if (row.md5)
      EXPECT_STREQ(info.GetMd5(), row.md5) << row.control;
    else
      EXPECT_EQ(info.GetMd5(), nullptr) << row.control;
    EXPECT_EQ(info.GetUrlCount(), row.urls) << row.control;
    // A body that arrived is judged; there is no second request.
    EXPECT_EQ(GatewayRequests(mark, "package").size(), 1u) << row.control;
  }
  SetGatewayControl("{}");
}

TEST(PeerGatewayPkgInfo, A404GoesOnToTheFallbackInTheSameCycle) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl(R"({"at":{"127.0.0.2":{"rules":{"package":{"fault":"not_found"}}}}})");
  const size_t mark = ReadGatewayLog().size();
  CPkgInfo info;
  ASSERT_EQ(WaitFetched(info, 5000), kFetchReady);
  const auto requests = GatewayRequests(mark, "package");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_LT(requests[1]["time"].asDouble() - requests[0]["time"].asDouble(), 0.25) << "no sleep before the fallback";
  EXPECT_EQ(requests[0]["server"].asString(), settings::kGatewayHost);
  EXPECT_EQ(requests[0]["status"].asInt(), 404);
  EXPECT_EQ(requests[1]["server"].asString(), settings::kGatewayFallbackIp);
  EXPECT_EQ(requests[1]["host"].asString(), settings::kGatewayFallbackIp);
  EXPECT_EQ(requests[1]["path"].asString(), requests[0]["path"].asString());
  EXPECT_EQ(info.GetPackageSize(), 16203904);
  SetGatewayControl("{}");
}

TEST(PeerGatewayPkgInfo, RetriesGatewayThenFallbackEveryThreeHundredMilliseconds) {
  SKIP_WITHOUT_GATEWAY();
  // Both close the connection; the fallback answers on its fourth request.
  SetGatewayControl(
      R"({"rules":{"package":{"fault":"close"}},"at":{"127.0.0.3":{"rules":{"package":{"fault":"close","times":3}}}}})");
  const size_t mark = ReadGatewayLog().size();
  CPkgInfo info;
  ASSERT_EQ(WaitFetched(info, 8000), kFetchReady);
  const auto requests = GatewayRequests(mark, "package");
  ASSERT_EQ(requests.size(), 8u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i]["server"].asString(), i % 2 == 0 ? settings::kGatewayHost : settings::kGatewayFallbackIp);
    if (i == 0) continue;
    const double gap = requests[i]["time"].asDouble() - requests[i - 1]["time"].asDouble();
    if (i % 2 == 1)
      EXPECT_LT(gap, 0.2) << i;
    else
      EXPECT_GT(gap, 0.29) << i;
    EXPECT_LT(gap, 0.6) << i;
  }
  SetGatewayControl("{}");
}

TEST(PeerGatewayPkgInfo, RefusedConnectionsKeepItTryingUntilCancelled) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl(R"({"refuse":true})");
  auto info = std::make_unique<CPkgInfo>();
  const ThreadWatch thread(info->FetchThreadHandle());
  EXPECT_FALSE(thread.Ended(1500)) << "still cycling after five cycles";
  EXPECT_EQ(info->GetStatus(), kFetchPending);
  EXPECT_EQ(WaitForSingleObject(info->SettledEvent(), 0), WAIT_TIMEOUT) << "not set while pending";
  const DWORD start = GetTickCount();
  info.reset();
  EXPECT_LT(GetTickCount() - start, 100u);
  EXPECT_TRUE(thread.Ended(1000));
  SetGatewayControl("{}");
}

TEST(PeerGatewayPkgInfo, AStalledGatewayCostsOneTimeOutThenTheFallbackAnswers) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl(R"({"at":{"127.0.0.2":{"rules":{"package":{"fault":"stall","times":1}}}}})");
  const size_t mark = ReadGatewayLog().size();
  const DWORD start = GetTickCount();
  CPkgInfo info;
  ASSERT_EQ(WaitFetched(info, 9000), kFetchReady);
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 4900u);
  EXPECT_LT(took, 7000u);
  const auto requests = GatewayRequests(mark, "package");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["server"].asString(), settings::kGatewayFallbackIp);
  SetGatewayControl("{}");
}

TEST(PeerGatewayPkgInfo, DestroyingItEndsAStalledRequestAtOnce) {
  SKIP_WITHOUT_GATEWAY();
  // Held for 1.5 s, then closed; the request's receive time-out is 5 s.
  SetGatewayControl(R"({"rules":{"package":{"fault":"stall","times":1,"hold_ms":1500}}})");
  const size_t mark = ReadGatewayLog().size();
  auto info = std::make_unique<CPkgInfo>();
  const ThreadWatch thread(info->FetchThreadHandle());
  for (int i = 0; i < 100 && GatewayRequests(mark, "package").empty(); ++i) Sleep(20);
  ASSERT_EQ(GatewayRequests(mark, "package").size(), 1u);
  const DWORD start = GetTickCount();
  info.reset();
  EXPECT_LT(GetTickCount() - start, 100u);
  // The cancelled thread stops waiting for the answer: it ends long before
  // the gateway lets the connection go.
  EXPECT_TRUE(thread.Ended(500));
  Sleep(1500);
  EXPECT_EQ(GatewayRequests(mark, "package").size(), 1u) << "no further attempt after cancellation";
  SetGatewayControl("{}");
}

TEST(PeerGatewayPkgInfo, AProcessEndsPromptlyWhileBothFetchesStall) {
  SKIP_WITHOUT_GATEWAY();
  SetGatewayControl(R"({"rules":{"any":{"fault":"stall","hold_ms":8000}}})");
  const size_t mark = ReadGatewayLog().size();
  std::wstring command = L"\"" + testing::FixturePath(L"gatewayexit.exe") + L"\" stallcode 800";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  CloseHandle(process.hThread);
  // 800 ms of running, then the end: well within 2.5 s although both
  // requests wait 5 s for their answers.
  const DWORD waited = WaitForSingleObject(process.hProcess, 2500);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(code, 0u);
  const auto packages = GatewayRequests(mark, "package");
  const auto channels = GatewayRequests(mark, "channel");
  ASSERT_EQ(packages.size(), 1u);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(packages[0]["fault"].asString(), "stall");
  EXPECT_EQ(channels[0]["path"].asString(), "/applicationService/channel/welcome?channel=stallcode");
  SetGatewayControl("{}");
}

}  // namespace
}  // namespace ferncrest
