#include "net/tcp_http.h"

#include <gtest/gtest.h>

#include <functional>

#include "net/network_settings.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace ferncrest {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;

constexpr const char* kServerAddress = "127.0.0.41";

// The text a request failed with; empty when it did not fail.
std::string FailureOf(const std::function<void()>& request) {
  try {
    request();
  } catch (const char* text) {
    return text;
  }
  return std::string();
}

class TcpHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NetworkSettings::Instance(), nullptr);  // direct, system resolver
    ASSERT_TRUE(server_.Start());
  }

  HttpTestServer server_{kServerAddress};
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST_F(TcpHttp, SendsTheExactRequestBytes) {
  MultipartForm form;
  form.AddField("uid", "u1");
  form.AddField("app_id", "7");
  const std::string delimiter = "-----------------------------7da1f4c300560";
  const std::string postBody = delimiter + "\r\nContent-Disposition: form-data; name=\"app_id\"\r\n\r\n7\r\n" +
                               delimiter + "\r\nContent-Disposition: form-data; name=\"uid\"\r\n\r\nu1\r\n" +
                               delimiter + "--\r\n";
  struct Case {
    const char* name;
    std::function<void(CTCPHttp&)> request;
    std::string bytes;
  };
  const Case cases[] = {
      {"HEAD", [](CTCPHttp& http) { http.Head("dl.example", "/software/pkg.exe?x=1"); },
       "HEAD /software/pkg.exe?x=1 HTTP/1.1\r\nHost:dl.example\r\nAccept:*/*\r\n"
       "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nConnection:close\r\n\r\n"},
      {"HEAD without host", [](CTCPHttp& http) { http.Head("", "/"); },
       "HEAD / HTTP/1.1\r\nAccept:*/*\r\n"
       "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nConnection:close\r\n\r\n"},
      {"GET", [](CTCPHttp& http) { http.GetBody("gw.example", "/api/package?c=ab", kAnswerBodyLimit); },
       "GET /api/package?c=ab HTTP/1.1\r\nHost: gw.example\r\nConnection: close\r\n\r\n"},
      {"POST", [&form](CTCPHttp& http) { http.PostForm("at.example", "/report", form, kAnswerBodyLimit); },
       "POST /report HTTP/1.1\r\nHost: at.example\r\n"
       "Content-Type: multipart/form-data; boundary=---------------------------7da1f4c300560\r\n"
       "Content-Length: " + std::to_string(postBody.size()) + "\r\nConnection: close\r\n\r\n" + postBody},
  };
  server_.Script(HttpReply{kOk});
  size_t count = 0;
  for (const Case& c : cases) {
    {
      CTCPHttp http(kServerAddress, 80);
      EXPECT_EQ(FailureOf([&] { c.request(http); }), "") << c.name;
    }
    const std::vector<std::string> requests = server_.Requests(++count);
    ASSERT_EQ(requests.size(), count) << c.name;
    EXPECT_EQ(requests.back(), c.bytes) << c.name;
  }
}

TEST_F(TcpHttp, ReadsFixedAndChunkedBodiesAndTheirFailures) {
  const std::string big = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + std::string(1048576, 'b');
  struct Case {
    const char* name;
    HttpReply reply;
    size_t limit;
    std::string body;
    const char* failure;
  };
  const Case cases[] = {
      {"fixed, the rest stays unread", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"},
       kAnswerBodyLimit, "hello", ""},
      {"chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x\r\n world\r\n0\r\n\r\n"},
       kAnswerBodyLimit, "hello world", ""},
      {"lower-case content-length", {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello"}, kAnswerBodyLimit, "hello",
       ""},
      {"header one byte per segment", {"HTTP/1.1 200 OK\r\nServer: t\r\nContent-Length: 5\r\n\r\nhello", 1, 1},
       kAnswerBodyLimit, "hello", ""},
      {"chunk lines one byte per segment",
       {"HTTP/1.1 200 OK\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 1, 1}, kAnswerBodyLimit, "abcde", ""},
      {"not 200 gives no body", {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}, kAnswerBodyLimit,
       "", ""},
      {"exactly the limit", {big}, kAnswerBodyLimit, std::string(1048576, 'b'), ""},
      {"peer closes in the body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel"}, kAnswerBodyLimit, "",
       "Server can't send data"},
      {"peer closes in the header", {"HTTP/1.1 200 OK\r\nContent-Le"}, kAnswerBodyLimit, "", "Server can't send data"},
      {"peer closes at once", {""}, kAnswerBodyLimit, "", "Server can't send data"},
      {"content-length over the limit", {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nxx"}, kAnswerBodyLimit,
       "", "Read body stream error"},
      {"content-length over 32 bits", {"HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\nhello"},
       kAnimationBodyLimit, "", "Read body stream error"},
      {"animation over its limit", {"HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n"}, kAnimationBodyLimit, "",
       "Read body stream error"},
      {"one chunk over the limit", {"HTTP/1.1 200 OK\r\n\r\n100001\r\nxx"}, kAnswerBodyLimit, "",
       "Read body stream error"},
      {"chunk total over the limit",
       {"HTTP/1.1 200 OK\r\n\r\n80000\r\n" + std::string(0x80000, 'c') + "\r\n80001\r\nxx"}, kAnswerBodyLimit, "",
       "Read body stream error"},
      {"chunk extension past the line", {"HTTP/1.1 200 OK\r\n\r\n5;name=value\r\nhello\r\n0\r\n\r\n"},
       kAnswerBodyLimit, "", "Read body stream error"},
      {"negative chunk size", {"HTTP/1.1 200 OK\r\n\r\n80000000\r\n"}, kAnswerBodyLimit, "", "Read body stream error"},
  };
  for (const Case& c : cases) {
    server_.Script(c.reply);
    CTCPHttp http(kServerAddress, 80);
    std::string body;
    EXPECT_EQ(FailureOf([&] { body = http.GetBody("", "/x", c.limit); }), c.failure) << c.name;
    EXPECT_EQ(body.size(), c.body.size()) << c.name;
    EXPECT_TRUE(body == c.body) << c.name;
  }
}

TEST_F(TcpHttp, HeadGivesLinesAndStatus) {
  struct Case {
    std::string reply;
    std::vector<std::string> lines;
    const char* status;
  };
  const Case cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n", {"HTTP/1.1 302 Found", "Location: /b"}, "302"},
      {"HTTP/1.1 20\r\n\r\n", {"HTTP/1.1 20"}, ""},
  };
  for (const Case& c : cases) {
    server_.Script(HttpReply{c.reply});
    CTCPHttp http(kServerAddress, 80);
    const HttpResponseHeader header = http.Head("h", "/a");
    EXPECT_EQ(header.lines, c.lines);
    EXPECT_EQ(header.status, c.status);
  }
}

TEST_F(TcpHttp, AHeaderOver4096BytesIsCutAndItsRestReadAsBody) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Pad: " + std::string(6000, 'p') + "\r\n\r\n";
  server_.Script(HttpReply{reply});
  {
    CTCPHttp http(kServerAddress, 80);
    const HttpResponseHeader header = http.Head("", "/");
    ASSERT_EQ(header.lines.size(), 3u);
    EXPECT_EQ(header.lines[2], "X-Pad: " + std::string(4096 - 17 - 20 - 7, 'p'));
    EXPECT_EQ(header.contentLength, 10);
  }
  CTCPHttp http(kServerAddress, 80);
  EXPECT_EQ(http.GetBody("", "/", kAnswerBodyLimit), std::string(10, 'p'));
}

TEST_F(TcpHttp, GetLeavesTheBodyOnTheSocket) {
  server_.Script(HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  CTCPHttp http(kServerAddress, 80);
  const HttpResponseHeader header = http.Get("", "/");
  EXPECT_EQ(header.contentLength, 5);
  char body[5] = {};
  http.ReceiveExactly(sizeof body, body);
  EXPECT_EQ(std::string(body, sizeof body), "hello");
}

TEST_F(TcpHttp, PostReadsTheBodyWhateverTheStatus) {
  MultipartForm form;
  form.AddField("k", "v");
  server_.Script(std::vector<HttpReply>{{"HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail"},
                                        {"HTTP/1.1 200 OK\r\n\r\n2\r\nok\r\n0\r\n\r\n"}});
  {
    CTCPHttp http(kServerAddress, 80);
    EXPECT_EQ(http.PostForm("", "/r", form, kAnswerBodyLimit), "fail");
    EXPECT_EQ(http.PostForm("", "/r", form, kAnswerBodyLimit), "ok");  // each post connects again
  }
  const std::vector<std::string> requests = server_.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], requests[1]);  // the form was prepared again and sent whole
}

TEST_F(TcpHttp, ASilentPeerEndsInTheReceiveTimeOut) {
  server_.Script(HttpReply{"", 0, 0, true});
  CTCPHttp http(kServerAddress, 80);
  http.SetRecvTimeout(300);
  http.SetSendTimeout(300);
  const DWORD start = GetTickCount();
  EXPECT_EQ(FailureOf([&] { http.Head("", "/"); }), "socket recv failed");
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 250u);
  EXPECT_LT(elapsed, 3000u);
}

// Every byte of the header comes within the receive time-out, so only the
// cancellation can end the wait.
TEST_F(TcpHttp, ACancelledRequestStopsWaitingForAHeaderThatTrickles) {
  HttpReply trickle{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Padding: abcdefghijklmnopqrstuvwxyz\r\n\r\n"};
  trickle.piece = 1;
  trickle.pauseMs = 1000;
  server_.Script(trickle);
  testing::ManualResetEvent cancel;
  CTCPHttp http(kServerAddress, 80, cancel.get());
  http.SetRecvTimeout(3000);
  http.SetSendTimeout(3000);
  const DWORD start = GetTickCount();
  std::string failure;
  {
    testing::DelayedEventSet later(cancel.get(), 1500);
    failure = FailureOf([&] { http.Head("", "/"); });
  }
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(failure, "socket recv failed");
  EXPECT_GE(elapsed, 1450u);
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace ferncrest
