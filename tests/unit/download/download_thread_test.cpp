#include "download/download_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/network_settings.h"
#include "support/full_backlog_listener.h"
#include "support/recording_logger.h"
#include "support/dns_test_server.h"
#include "support/http_test_server.h"

namespace ferncrest {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;
using testing::RecordingLogger;

// The package file as the workers see it: bytes at offsets, and the range's
// next position advanced by what was written.
class MemoryFile : public IRangeWriter {
 public:
  explicit MemoryFile(size_t size, int64_t next) : bytes(size, '.'), next(next) {}
  bool WriteAt(int count, int, const char* data, int64_t offset) override {
    if (failWrites || offset < 0 || offset + count > static_cast<int64_t>(bytes.size())) return false;
    bytes.replace(static_cast<size_t>(offset), static_cast<size_t>(count), data, static_cast<size_t>(count));
    next += count;
    ++writes;
    return true;
  }
  std::string bytes;
  int64_t next;
  int writes = 0;
  bool failWrites = false;
};

const std::string kFile = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 bytes

std::string Partial(int64_t first, int64_t last, const std::string& body) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
         std::to_string(last) + "/30\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool WaitForEnd(CDownloadThread& worker, DWORD ms = 20000) {
  return WaitForSingleObject(worker.GetThreadHandle(), ms) == WAIT_OBJECT_0;
}

class DownloadThreadTest : public ::testing::Test {
 protected:
  RecordingLogger logger;
  NetworkSettingsScope network{&logger};
};

TEST_F(DownloadThreadTest, RangeAnsweredExactlyIsWrittenInOneAttempt) {
  HttpTestServer server("127.0.0.61");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{Partial(10, 19, kFile.substr(10, 10))});
  MemoryFile file(30, 10);
  {
    CDownloadThread worker("http://127.0.0.61/pkg/setup.exe?v=2", 2000, 20, 10, 19, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kComplete);
  }
  EXPECT_EQ(file.bytes, std::string(10, '.') + kFile.substr(10, 10) + std::string(10, '.'));
  EXPECT_EQ(file.next, 20);
  EXPECT_EQ(file.writes, 1);  // one block, not one write per receive
  const std::vector<std::string> requests = server.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "GET /pkg/setup.exe?v=2 HTTP/1.1\r\nHost:127.0.0.61\r\nAccept:*/*\r\nRange:bytes=10-19\r\n"
            "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nConnection:close\r\n\r\n");
  EXPECT_TRUE(logger.DownloadErrors().empty());
}

TEST_F(DownloadThreadTest, NothingPastTheRangeIsWritten) {
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;
  } cases[] = {
      // Range ignored: the file's first bytes fill the range, the rest is not written.
      {"WholeFile", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n" + kFile,
       std::string(10, '.') + kFile.substr(0, 10) + std::string(10, '.')},
      {"LongerPartial", Partial(10, 29, kFile.substr(10)), std::string(10, '.') + kFile.substr(10, 10) + std::string(10, '.')},
  };
  for (const Case& c : cases) {
    HttpTestServer server("127.0.0.61");
    ASSERT_TRUE(server.Start());
    server.Script(HttpReply{c.answer});
    MemoryFile file(30, 10);
    {
      CDownloadThread worker("http://127.0.0.61/p", 2000, 20, 10, 19, &file, 0, logger);
      ASSERT_TRUE(WaitForEnd(worker));
      EXPECT_EQ(worker.GetState(), CDownloadThread::kComplete) << c.name;
    }
    EXPECT_EQ(file.bytes, c.expected) << c.name;
  }
}

TEST_F(DownloadThreadTest, DroppedConnectionResumesAfterTheBytesWritten) {
  HttpTestServer server("127.0.0.61");
  ASSERT_TRUE(server.Start());
  // The first answer breaks off after 4 body bytes (the server closes).
  const std::string first = Partial(10, 19, kFile.substr(10, 10));
  server.Script({HttpReply{first.substr(0, first.size() - 6)}, HttpReply{Partial(14, 19, kFile.substr(14, 6))}});
  MemoryFile file(30, 10);
  {
    CDownloadThread worker("http://127.0.0.61/p", 2000, 20, 10, 19, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kComplete);
  }
  EXPECT_EQ(file.bytes.substr(10, 10), kFile.substr(10, 10));
  const std::vector<std::string> requests = server.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("Range:bytes=10-19\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("Range:bytes=14-19\r\n"), std::string::npos);
}

TEST_F(DownloadThreadTest, HeaderInSingleBytePieces) {
  HttpTestServer server("127.0.0.61");
  ASSERT_TRUE(server.Start());
  HttpReply reply{Partial(0, 9, kFile.substr(0, 10))};
  reply.piece = 1;
  reply.pauseMs = 2;
  server.Script(reply);
  MemoryFile file(30, 0);
  {
    CDownloadThread worker("http://127.0.0.61/p", 2000, 20, 0, 9, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kComplete);
  }
  EXPECT_EQ(file.bytes.substr(0, 10), kFile.substr(0, 10));
}

TEST_F(DownloadThreadTest, RedirectIsFollowedByTheNextAttemptWithTheSameRange) {
  HttpTestServer first("127.0.0.61");
  HttpTestServer second("127.0.0.62", 8080);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  first.Script(HttpReply{"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.62:8080/b/c.exe\r\nContent-Length: 0\r\n\r\n"});
  second.Script({HttpReply{"HTTP/1.1 301 Moved\r\nLocation: /d.exe\r\n\r\n"}, HttpReply{Partial(5, 9, kFile.substr(5, 5))}});
  MemoryFile file(30, 5);
  {
    CDownloadThread worker("http://127.0.0.61/a.exe", 2000, 20, 5, 9, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kComplete);
    EXPECT_EQ(worker.TargetHost(), "127.0.0.62");
    EXPECT_EQ(worker.TargetPath(), "/d.exe");
  }
  const std::vector<std::string> requests = second.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, 42), "GET /b/c.exe HTTP/1.1\r\nHost:127.0.0.62\r\nAc");
  EXPECT_EQ(requests[1].substr(0, 38), "GET /d.exe HTTP/1.1\r\nHost:127.0.0.62\r\n");
  EXPECT_NE(requests[1].find("Range:bytes=5-9\r\n"), std::string::npos);
  EXPECT_EQ(file.bytes.substr(5, 5), kFile.substr(5, 5));
}

TEST_F(DownloadThreadTest, HostLineKeepsTheNameWhenTheOwnResolverAnswered) {
  testing::DnsTestServer dns("127.0.0.9");
  ASSERT_TRUE(dns.Start(testing::DnsTestServer::Hosts({{"dl.ferncrest.test", {"127.0.0.61"}}})));
  HttpTestServer server("127.0.0.61");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{Partial(0, 1, "AB")});
  {
    NetworkSettings* settings = NetworkSettings::Instance();
    CXMutexGuard guard(settings->lock);
    settings->resolverMode = kResolverOwn;
    settings->resolverServer = "127.0.0.9";
  }
  MemoryFile file(30, 0);
  {
    CDownloadThread worker("http://dl.ferncrest.test/p", 2000, 20, 0, 1, &file, 0, logger);
    EXPECT_EQ(worker.Host(), "127.0.0.61");  // the client connects to the address ...
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kComplete);
  }
  const std::vector<std::string> requests = server.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nHost:dl.ferncrest.test\r\n"), std::string::npos);  // ... and names the host
}

TEST_F(DownloadThreadTest, FailuresEndTheWorkerWithTheirEvent) {
  {  // nobody listens: the eleventh failed connection in a row ends it
    // A stored proxy that refuses makes each connection one proxy visit (the
    // fallback then goes direct, where nobody listens): the visits count them.
    testing::LoopbackTcpServer proxy;
    ASSERT_TRUE(proxy.Start("127.0.0.69", 0, [](SOCKET client, HANDLE) {
      if (!testing::ReadRequestHead(client).empty()) {
        testing::SendAllBytes(client, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
      }
    }));
    {
      NetworkSettings* settings = NetworkSettings::Instance();
      CXMutexGuard guard(settings->lock);
      settings->proxyType = kProxyHttpTunnel;
      settings->proxyHost = proxy.address();
      settings->proxyPort = proxy.port();
    }
    MemoryFile file(30, 0);
    CDownloadThread worker("http://127.0.0.63/p", 2000, 20, 0, 9, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kFailed);
    EXPECT_EQ(proxy.Accepted(), kMaxConnectFailures + 1);
    NetworkSettings* settings = NetworkSettings::Instance();
    CXMutexGuard guard(settings->lock);
    settings->proxyType = kProxyDirect;
  }
  {  // every answer breaks off before the body: the attempts run out
    HttpTestServer server("127.0.0.61");
    ASSERT_TRUE(server.Start());
    server.Script(HttpReply{"HTTP/1.1 206 Partial"});
    MemoryFile file(30, 0);
    CDownloadThread worker("http://127.0.0.61/p", 2000, 3, 0, 9, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kFailed);
    EXPECT_EQ(server.Requests(3).size(), 3u);
  }
  {  // the file refuses the bytes
    HttpTestServer server("127.0.0.61");
    ASSERT_TRUE(server.Start());
    server.Script(HttpReply{Partial(0, 9, kFile.substr(0, 10))});
    MemoryFile file(30, 0);
    file.failWrites = true;
    CDownloadThread worker("http://127.0.0.61/p", 2000, 20, 0, 9, &file, 0, logger);
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kFailed);
  }
  using Error = std::pair<std::string, std::string>;
  EXPECT_EQ(logger.DownloadErrors(), (std::vector<Error>{{"下载线程出错", "连接错误"},
                                                         {"下载线程出错", "重试超过最大次数"},
                                                         {"下载线程出错", "写文件出错"}}));
}

TEST_F(DownloadThreadTest, UnusableAddressIsReportedAndThrown) {
  MemoryFile file(30, 0);
  EXPECT_THROW(CDownloadThread("http://127.0.0.61", 2000, 20, 0, 9, &file, 0, logger), const char*);
  using Error = std::pair<std::string, std::string>;
  EXPECT_EQ(logger.DownloadErrors(), (std::vector<Error>{{"获取下载信息线程出错", "初始化失败"}}));
}

TEST_F(DownloadThreadTest, CancelDuringABlockingReceiveEndsWithinTheTimeOut) {
  HttpTestServer server("127.0.0.61");
  ASSERT_TRUE(server.Start());
  HttpReply silent;
  silent.silent = true;
  server.Script(silent);
  MemoryFile file(30, 0);
  auto worker = std::make_unique<CDownloadThread>("http://127.0.0.61/p", 2000, 20, 0, 9, &file, 0, logger);
  ASSERT_TRUE(server.RequestsArrived(1));
  Sleep(300);  // the worker now waits in its receive
  const DWORD start = GetTickCount();
  worker.reset();
  EXPECT_LT(GetTickCount() - start, 2600u);
  EXPECT_EQ(file.writes, 0);
  EXPECT_TRUE(logger.DownloadErrors().empty());
}

TEST_F(DownloadThreadTest, CancelDuringAConnectionThatIsNotMadeEndsAtOnce) {
  testing::FullBacklogListener full;
  ASSERT_TRUE(full.Start("127.0.0.61")) << "the listen backlog could not be filled";
  MemoryFile file(30, 0);
  auto worker = std::make_unique<CDownloadThread>("http://127.0.0.61:" + std::to_string(full.port()) + "/p", 2000,
                                                  20, 0, 9, &file, 0, logger);
  Sleep(300);  // the worker now waits for its connection
  const DWORD start = GetTickCount();
  worker.reset();
  EXPECT_LT(GetTickCount() - start, 500u);
  EXPECT_TRUE(logger.DownloadErrors().empty());
}

// A cancel that lands where the last attempt ends (in its pause, or in its
// connection, which then counts as a failed one) ends the loop as running out
// of attempts does: it is still a cancel, with no event.
TEST_F(DownloadThreadTest, ACancelInTheLastAttemptIsNoFailure) {
  enum class Where { kPauseAfterTheAnswer, kConnection };
  for (Where where : {Where::kPauseAfterTheAnswer, Where::kConnection}) {
    RecordingLogger quiet;
    HttpTestServer server("127.0.0.61");
    testing::FullBacklogListener full;
    std::string url = "http://127.0.0.61/p";
    if (where == Where::kPauseAfterTheAnswer) {
      ASSERT_TRUE(server.Start());
      server.Script(HttpReply{"HTTP/1.1 206 Partial"});  // breaks off: the 500 ms pause follows
    } else {
      ASSERT_TRUE(full.Start("127.0.0.61")) << "the listen backlog could not be filled";
      url = "http://127.0.0.61:" + std::to_string(full.port()) + "/p";
    }
    MemoryFile file(30, 0);
    CDownloadThread worker(url, 2000, 1, 0, 9, &file, 0, quiet);
    if (where == Where::kPauseAfterTheAnswer) {
      ASSERT_EQ(server.Requests(1).size(), 1u);
      Sleep(150);
    } else {
      Sleep(300);
    }
    ASSERT_EQ(worker.GetState(), CDownloadThread::kRunning) << static_cast<int>(where);
    worker.RequestStop();
    ASSERT_TRUE(WaitForEnd(worker, 3000));
    EXPECT_EQ(worker.GetState(), CDownloadThread::kCancelled) << static_cast<int>(where);
    EXPECT_TRUE(quiet.DownloadErrors().empty()) << static_cast<int>(where);
  }
}

}  // namespace
}  // namespace ferncrest
