#include "download/url_info_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/network_settings.h"
#include "support/recording_logger.h"
#include "service/pkg_info.h"
#include "support/full_backlog_listener.h"
#include "support/http_test_server.h"

namespace ferncrest {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;
using testing::RecordingLogger;
using Error = std::pair<std::string, std::string>;

class Package : public IPkgInfo {
 public:
  FetchStatus GetStatus() override { return status; }
  int64_t GetPackageSize() override { return size; }
  int64_t GetInstallationSize() override { return 0; }
  const char* GetVersionCode() override { return version.c_str(); }
  unsigned GetUrlCount() override { return static_cast<unsigned>(urls.size()); }
  const char* GetUrl(unsigned index) override { return index < urls.size() ? urls[index].c_str() : nullptr; }
  const char* GetMd5() override { return md5.c_str(); }
  // Like a gateway answer that arrives after the query cleared the record:
  // the record keeps its texts.
  void Clear() override { ++clears; }
  FetchStatus status = kFetchReady;
  std::string version = "1.2.3";
  std::string md5 = "3c59dc048e8850243be8079a5c74d079";
  int64_t size = 4096;
  std::vector<std::string> urls;
  int clears = 0;
};

class Sink : public IUrlInfoSink {
 public:
  void OnUrlInfo(const UrlInfo& info) override {
    result = info;
    ++calls;
  }
  UrlInfo result;
  int calls = 0;
};

class UrlInfoQueryTest : public ::testing::Test {
 protected:
  UrlInfoQueryTest() {
    context.package = &package;
    context.logger = &logger;
    context.programPath = L"C:\\Users\\a\\Downloads\\setup.exe";
    context.defaultUrl = "http://127.0.0.65/default.exe";
    context.xpUrl = "https://127.0.0.65/xp.exe";
  }

  // Runs a query to its end and returns what its sink got.
  UrlInfo Query() {
    Sink sink;
    {
      QueryUrlInfoThread query(&sink, context);
      EXPECT_TRUE(query.Started());
      EXPECT_EQ(WaitForSingleObject(query.GetThreadHandle(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
      EXPECT_TRUE(query.Finished());
      manualUrl = query.ManualDownloadUrl();
    }
    EXPECT_EQ(sink.calls, 1);
    return sink.result;
  }

  RecordingLogger logger;
  NetworkSettingsScope network{&logger};
  Package package;
  DownloadContext context;
  std::string manualUrl;
};

TEST_F(UrlInfoQueryTest, FileNameFromTheServerOrMadeFromTheProgram) {
  struct Case {
    const char* disposition;
    const wchar_t* name;
  } cases[] = {
      {"Content-Disposition: attachment; filename=\"pkg.exe\"\r\n", L"pkg.exe"},
      {"Content-Disposition: attachment;filename=bare.exe\r\n", L"bare.exe"},
      {"Content-Disposition: attachment; filename=\"..\\\\..\\\\evil.exe\"\r\n", L"evil.exe"},
      {"Content-Disposition: attachment; filename=\"config.ini\"\r\n", L"setup_install_v1.2.3.exe"},
      {"Content-Disposition: attachment; filename=\"CON\"\r\n", L"setup_install_v1.2.3.exe"},
      {"Content-Disposition: attachment; filename=\"version.dll\"\r\n", L"setup_install_v1.2.3.exe"},
      {"Content-Disposition: attachment; filename=\"Setup.EXE\"\r\n", L"Setup.EXE"},
      {"", L"setup_install_v1.2.3.exe"},
  };
  package.urls = {"http://127.0.0.65/pkg/p.exe"};
  for (const Case& c : cases) {
    HttpTestServer server("127.0.0.65");
    ASSERT_TRUE(server.Start());
    server.Script(HttpReply{std::string("HTTP/1.1 200 OK\r\n") + c.disposition + "Content-Length: 4096\r\n\r\n"});
    const UrlInfo info = Query();
    EXPECT_EQ(info.fileName, c.name) << c.disposition;
    EXPECT_EQ(info.length, 4096);
    EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.65/pkg/p.exe"});
  }
  EXPECT_EQ(manualUrl, "http://127.0.0.65/pkg/p.exe");
}

TEST_F(UrlInfoQueryTest, RedirectsAreFollowedWherePathsPointOnTheAnsweringServer) {
  HttpTestServer first("127.0.0.65");
  HttpTestServer second("127.0.0.66", 8080);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  // Header names in any case: "location:" as some front ends send it.
  first.Script(HttpReply{"HTTP/1.1 302 Found\r\nlocation: http://127.0.0.66:8080/b.exe\r\n\r\n"});
  second.Script({HttpReply{"HTTP/1.1 301 Moved\r\nLocation:  /c.exe\r\n\r\n"},
                 HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 77\r\n\r\n"}});
  package.urls = {"http://127.0.0.65/a.exe"};
  const UrlInfo info = Query();
  EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.66:8080/c.exe"});
  EXPECT_EQ(info.length, 77);
  const std::vector<std::string> asked = second.Requests(2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].substr(0, 37), "HEAD /c.exe HTTP/1.1\r\nHost:127.0.0.66");
}

TEST_F(UrlInfoQueryTest, EndlessRedirectsCountAsNoAnswer) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{"HTTP/1.1 302 Found\r\nLocation: /loop.exe\r\n\r\n"});
  package.urls = {"http://127.0.0.65/loop.exe"};
  context.defaultUrl.clear();
  const UrlInfo info = Query();
  EXPECT_TRUE(info.urls.empty());
  EXPECT_EQ(server.Requests(12, 2000).size(), 11u);  // the address and ten redirects
  EXPECT_EQ(logger.DownloadErrors().front(), (Error{"获取下载信息线程出错", "获取头信息失败"}));
}

TEST_F(UrlInfoQueryTest, ServerThatNeverAnswersIsAskedTenTimes) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{""});  // the connection closes without an answer
  package.urls = {"http://127.0.0.65/p.exe"};
  context.defaultUrl.clear();
  const DWORD start = GetTickCount();
  const UrlInfo info = Query();
  EXPECT_GE(GetTickCount() - start, 900u);  // nine pauses of 100 ms
  EXPECT_TRUE(info.urls.empty());
  EXPECT_EQ(server.Requests(11, 2000).size(), 10u);
  EXPECT_EQ(logger.DownloadErrors(), (std::vector<Error>{{"获取下载信息线程出错", "重试次数过多"},
                                                         {"获取下载信息线程出错", "获取头信息失败"},
                                                         {"获取下载信息线程出错", "获取包信息失败"}}));
}

TEST_F(UrlInfoQueryTest, NotFoundAndMissingLengthGiveNoResult) {
  struct Case {
    const char* answer;
    std::vector<Error> errors;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\n", {{"获取下载信息线程出错", "获取头信息失败"}}},
      {"HTTP/1.1 200 OK\r\n\r\n", {}},  // no length: the address does not count
  };
  package.urls = {"http://127.0.0.65/p.exe"};
  context.defaultUrl.clear();
  for (const Case& c : cases) {
    RecordingLogger quiet;
    context.logger = &quiet;
    HttpTestServer server("127.0.0.65");
    ASSERT_TRUE(server.Start());
    server.Script(HttpReply{c.answer});
    const UrlInfo info = Query();
    EXPECT_TRUE(info.urls.empty()) << c.answer;
    EXPECT_EQ(info.length, 0);
    EXPECT_TRUE(info.fileName.empty());
    std::vector<Error> errors = quiet.DownloadErrors();
    errors.pop_back();  // the fallback address, empty here
    EXPECT_EQ(errors, c.errors) << c.answer;
  }
}

TEST_F(UrlInfoQueryTest, FailedPackageInformationFallsBackToTheDefaultAddress) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"});
  package.status = kFetchFailed;
  package.urls = {"http://127.0.0.65/never.exe"};
  const UrlInfo info = Query();
  EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.65/default.exe"});
  EXPECT_EQ(info.fileName, L"setup_install.exe");  // the fallback has no version
  EXPECT_EQ(manualUrl, "http://127.0.0.65/default.exe");
}

TEST_F(UrlInfoQueryTest, PendingPackageWithoutNetworkIsReported) {
  package.status = kFetchPending;
  context.probeHosts = {"127.0.0.67", "127.0.0.68"};  // nobody listens there
  context.defaultUrl.clear();
  const UrlInfo info = Query();
  EXPECT_TRUE(info.urls.empty());
  EXPECT_EQ(logger.DownloadErrors(), (std::vector<Error>{{"获取下载信息线程出错", "网络失败"}}));
}

TEST_F(UrlInfoQueryTest, WindowsXpAsksForItsFixedPackage) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n"});
  context.windowsXp = true;
  package.urls = {"http://127.0.0.65/other.exe"};
  const UrlInfo info = Query();
  EXPECT_EQ(package.clears, 1);
  EXPECT_EQ(info.urls, std::vector<std::string>{"https://127.0.0.65/xp.exe"});  // fetched over plain HTTP
  const std::vector<std::string> asked = server.Requests(1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].substr(0, 20), "HEAD /xp.exe HTTP/1.");
}

TEST_F(UrlInfoQueryTest, AddressWithoutPathIsAnInitialisationFailure) {
  package.urls = {"http://127.0.0.65"};
  context.defaultUrl.clear();
  const UrlInfo info = Query();
  EXPECT_TRUE(info.urls.empty());
  EXPECT_EQ(logger.DownloadErrors().front(), (Error{"获取下载信息线程出错", "初始化失败"}));
}

TEST_F(UrlInfoQueryTest, DestructionStopsAQueryThatWaits) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  HttpReply silent;
  silent.silent = true;
  server.Script(silent);
  package.urls = {"http://127.0.0.65/p.exe"};
  Sink sink;
  auto query = std::make_unique<QueryUrlInfoThread>(&sink, context);
  Sleep(200);
  const DWORD start = GetTickCount();
  query.reset();  // the HEAD waits for its 3 s receive time-out, then the query stops
  EXPECT_LT(GetTickCount() - start, 3500u);
  EXPECT_EQ(sink.calls, 1);
  server.Stop();
}

TEST_F(UrlInfoQueryTest, PackageFactsComeWithTheRecordsAddressesOnly) {
  struct Case {
    const char* name;
    bool windowsXp;
    FetchStatus status;
    PackageFacts facts;
  } cases[] = {
      {"gateway addresses", false, kFetchReady, {"3c59dc048e8850243be8079a5c74d079", "1.2.3", 4096}},
      {"Windows XP", true, kFetchReady, {}},  // whatever the record says after its clearing
      {"default address", false, kFetchFailed, {}},
  };
  context.xpUrl = "http://127.0.0.65/xp.exe";
  package.urls = {"http://127.0.0.65/pkg.exe"};
  for (const Case& c : cases) {
    HttpTestServer server("127.0.0.65");
    ASSERT_TRUE(server.Start());
    server.Script(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n"});
    context.windowsXp = c.windowsXp;
    package.status = c.status;
    const UrlInfo info = Query();
    ASSERT_EQ(info.urls.size(), 1u) << c.name;
    EXPECT_EQ(info.package.md5, c.facts.md5) << c.name;
    EXPECT_EQ(info.package.versionCode, c.facts.versionCode) << c.name;
    EXPECT_EQ(info.package.size, c.facts.size) << c.name;
  }
}

TEST_F(UrlInfoQueryTest, AnAddressWithLineBreaksIsNeverAsked) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"});
  package.urls = {"http://127.0.0.65/p.exe HTTP/1.1\r\nHost: x\r\n\r\nPOST /admin"};
  context.defaultUrl.clear();
  const UrlInfo info = Query();
  EXPECT_TRUE(info.urls.empty());
  EXPECT_EQ(logger.DownloadErrors().front(), (Error{"获取下载信息线程出错", "初始化失败"}));
  EXPECT_TRUE(server.Requests(1, 300).empty());
}

// A connection that is never made, and a header that comes one byte a second
// (each byte well within the receive time-out): the query ends at once.
TEST_F(UrlInfoQueryTest, DestructionEndsAQueryWhereverItWaits) {
  testing::FullBacklogListener full;
  ASSERT_TRUE(full.Start("127.0.0.65")) << "the listen backlog could not be filled";
  HttpTestServer trickling("127.0.0.66");
  ASSERT_TRUE(trickling.Start());
  HttpReply trickle{"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\nX-Padding: abcdefghijklmnopqrstuvwxyz\r\n\r\n"};
  trickle.piece = 1;
  trickle.pauseMs = 1000;
  trickling.Script(trickle);
  const std::string addresses[] = {"http://127.0.0.65:" + std::to_string(full.port()) + "/p.exe",
                                   "http://127.0.0.66/p.exe"};
  for (const std::string& address : addresses) {
    package.urls = {address};
    Sink sink;
    auto query = std::make_unique<QueryUrlInfoThread>(&sink, context);
    Sleep(1500);
    EXPECT_FALSE(query->Finished()) << address;
    const DWORD start = GetTickCount();
    query.reset();
    EXPECT_LT(GetTickCount() - start, 500u) << address;
    EXPECT_EQ(sink.calls, 1) << address;
  }
}

// The package's addresses are asked in order; the first one that fails ends
// the list, and what was found before it stays.
TEST_F(UrlInfoQueryTest, TheFirstAddressThatFailsEndsTheList) {
  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    std::string first, second;
    std::vector<std::string> urls;
    int64_t length;
    size_t secondAsked;
  } cases[] = {
      {"the first fails", notFound, "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", {}, 0, 0},
      {"the second fails", "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n", notFound,
       {"http://127.0.0.65/a.exe"}, 4096, 1},
      {"both answer", "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", {"http://127.0.0.65/a.exe", "http://127.0.0.66/b.exe"},
       4096, 1},
  };
  package.urls = {"http://127.0.0.65/a.exe", "http://127.0.0.66/b.exe"};
  context.defaultUrl.clear();
  for (const Case& c : cases) {
    HttpTestServer first("127.0.0.65"), second("127.0.0.66");
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    first.Script(HttpReply{c.first});
    second.Script(HttpReply{c.second});
    const UrlInfo info = Query();
    EXPECT_EQ(info.urls, c.urls) << c.name;
    EXPECT_EQ(info.length, c.length) << c.name;
    EXPECT_EQ(second.Requests(c.secondAsked + 1, 300).size(), c.secondAsked) << c.name;
    EXPECT_EQ(info.package.versionCode, c.urls.empty() ? "" : "1.2.3") << c.name;
  }
}

// While the package information is pending and the maker's hosts answer, the
// query waits for it, then takes the default address.
TEST_F(UrlInfoQueryTest, PendingPackageInformationIsWaitedForThenTheDefaultIsTaken) {
  HttpTestServer probe("127.0.0.67");
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(probe.Start());
  ASSERT_TRUE(server.Start());
  probe.Script(HttpReply{""});
  server.Script(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"});
  package.status = kFetchPending;
  package.urls = {"http://127.0.0.65/never.exe"};
  context.probeHosts = {"127.0.0.67"};
  context.packageWaitMs = 400;
  const DWORD start = GetTickCount();
  const UrlInfo info = Query();
  EXPECT_GE(GetTickCount() - start, 400u);
  EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.65/default.exe"});
  EXPECT_EQ(info.length, 5);
  EXPECT_TRUE(info.package.versionCode.empty());
  EXPECT_FALSE(probe.Requests(1).empty()) << "the probe host was asked";
  const std::vector<std::string> asked = server.Requests(2, 300);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].substr(0, 27), "HEAD /default.exe HTTP/1.1\r");
  EXPECT_TRUE(logger.DownloadErrors().empty());
}

// A redirect status without a Location line is the answer itself.
TEST_F(UrlInfoQueryTest, ARedirectWithoutALocationIsTheAnswer) {
  HttpTestServer server("127.0.0.65");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{"HTTP/1.1 300 Multiple Choices\r\nContent-Length: 12\r\n"
                          "Content-Disposition: attachment; filename=\"choice.exe\"\r\n\r\n"});
  package.urls = {"http://127.0.0.65/p.exe"};
  const UrlInfo info = Query();
  EXPECT_EQ(info.urls, std::vector<std::string>{"http://127.0.0.65/p.exe"});
  EXPECT_EQ(info.length, 12);
  EXPECT_EQ(info.fileName, L"choice.exe");
  EXPECT_EQ(server.Requests(2, 300).size(), 1u);
}

}  // namespace
}  // namespace ferncrest
