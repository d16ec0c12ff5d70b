#include "net/core/http_message.h"

#include <gtest/gtest.h>

#include <limits>

namespace ferncrest {
namespace {

TEST(HttpRequest, HeadGetAndPostHaveTheirExactBytes) {
  struct Case {
    std::string built;
    const char* expected;
  };
  const Case cases[] = {
      {BuildHeadRequest("dl.example", "/pkg/setup.exe?v=1"),
       "HEAD /pkg/setup.exe?v=1 HTTP/1.1\r\nHost:dl.example\r\nAccept:*/*\r\n"
       "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nConnection:close\r\n\r\n"},
      {BuildHeadRequest("", "/x"),
       "HEAD /x HTTP/1.1\r\nAccept:*/*\r\n"
       "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nConnection:close\r\n\r\n"},
      {BuildGetRequest("gw.example", "/api/pkg?channel=ab"),
       "GET /api/pkg?channel=ab HTTP/1.1\r\nHost: gw.example\r\nConnection: close\r\n\r\n"},
      {BuildGetRequest("", "/"), "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"},
      {BuildPostRequest("at.example", "/report", "-----------------------------7da1f4c300560", 312),
       "POST /report HTTP/1.1\r\nHost: at.example\r\n"
       "Content-Type: multipart/form-data; boundary=---------------------------7da1f4c300560\r\n"
       "Content-Length: 312\r\nConnection: close\r\n\r\n"},
      {BuildPostRequest("", "/r", "-----------------------------7da1f4c300560", 0),
       "POST /r HTTP/1.1\r\n"
       "Content-Type: multipart/form-data; boundary=---------------------------7da1f4c300560\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
}

// Feeds STREAM until the reader completes; returns how many bytes it took.
size_t FeedUntilComplete(ResponseHeaderReader& reader, const std::string& stream) {
  size_t taken = 0;
  while (taken < stream.size() && !reader.Feed(stream[taken])) ++taken;
  return reader.Complete() ? taken + 1 : taken;
}

TEST(ResponseHeaderReader, StopsRightAfterTheEmptyLineOrAtTheSizeBound) {
  const std::string pad4095(4095, 'a');
  struct Case {
    const char* name;
    std::string stream;
    size_t taken;  // bytes consumed when the header is complete
  };
  const Case cases[] = {
      {"end of header", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nBODY", 25},
      {"CR before the end", "HTTP/1.1 200 OK\r\r\n\r\nBODY", 20},
      {"bare line feeds are no end", std::string("HTTP/1.1 200 OK\n\n\r\n\r\nBODY"), 21},
      {"cut at 4096", std::string(5000, 'a'), 4096},
      {"an end that reaches 4096", std::string(4092, 'a') + "\r\n\r\nBODY", 4096},
      {"an end match may run past 4096", pad4095 + "\r\n\r\nBODY", 4099},
      {"a failed match past 4096 cuts", pad4095 + "\r\n\rxBODY", 4099},
      {"a run of CRs is cut too", std::string(4094, 'a') + std::string(100, '\r'), 4096},
  };
  for (const Case& c : cases) {
    ResponseHeaderReader reader;
    EXPECT_EQ(FeedUntilComplete(reader, c.stream), c.taken) << c.name;
    EXPECT_TRUE(reader.Complete()) << c.name;
    EXPECT_EQ(reader.Text(), c.stream.substr(0, c.taken)) << c.name;
    reader.Feed('z');  // ignored once complete
    EXPECT_EQ(reader.Text().size(), c.taken) << c.name;
  }
}

TEST(ResponseHeaderReader, NeverHoldsMoreThanTheBoundPlusAMatch) {
  // Every mix of the end's bytes and others, long enough to pass the bound.
  const char alphabet[] = {'\r', '\n', 'a'};
  for (int seed = 0; seed < 200; ++seed) {
    ResponseHeaderReader reader;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (int i = 0; i < 10000 && !reader.Complete(); ++i) {
      state = state * 1103515245u + 12345u;
      reader.Feed(alphabet[(state >> 16) % 3]);
    }
    EXPECT_LE(reader.Text().size(), kHeaderLimit + 3);
  }
}

TEST(ResponseHeader, SplitsAtEveryCrAndLfDroppingEmptyPieces) {
  EXPECT_EQ(SplitHeaderLines("HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB\rC\nD"),
            (std::vector<std::string>{"HTTP/1.1 200 OK", "A: 1", "B", "C", "D"}));
  EXPECT_TRUE(SplitHeaderLines("\r\n\r\n").empty());
}

TEST(ResponseHeader, StatusIsTheThreeCharactersAfterTheVersion) {
  struct Case {
    std::vector<std::string> lines;
    const char* status;
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK"}, "200"},
      {{"HTTP/1.1 404 Not Found", "Content-Length: 3"}, "404"},
      {{"HTTP/1.1 302"}, "302"},  // 12 characters
      {{"HTTP/1.1 30"}, ""},      // 11 characters
      {{"HTTP/1.0 abcdef"}, "abc"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadStatus(c.lines), c.status);
}

TEST(ResponseHeader, ContentLengthComesFromTheFirstLineNamingItInAnyCase) {
  struct Case {
    std::vector<std::string> lines;
    int64_t length;
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK", "Content-Length: 5"}, 5},
      {{"HTTP/1.1 200 OK", "content-length: 7"}, 7},
      {{"HTTP/1.1 200 OK", "CONTENT-LENGTH:12"}, 12},
      {{"HTTP/1.1 200 OK", "Content-Length:5"}, 5},  // 16 characters
      {{"HTTP/1.1 200 OK", "Content-Length:"}, 0},
      {{"HTTP/1.1 200 OK", "Content-Length :5"}, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: none", "Content-Length: 9"}, 0},
      {{"HTTP/1.1 200 OK", "Content-Length: 3", "Content-Length: 9"}, 3},
      {{"HTTP/1.1 200 OK", "Content-Length: -3"}, -3},
      {{"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999999"}, std::numeric_limits<int64_t>::max()},
      {{"HTTP/1.1 200 OK", "X-Content-Length: 5"}, 0},
      {{"HTTP/1.1 200 OK"}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadContentLength(c.lines), c.length) << c.lines.back();
}

TEST(ResponseHeader, ParseFillsLinesStatusAndLength) {
  const HttpResponseHeader header = ParseResponseHeader("HTTP/1.1 206 Partial\r\ncontent-length: 42\r\n\r\n");
  EXPECT_EQ(header.lines, (std::vector<std::string>{"HTTP/1.1 206 Partial", "content-length: 42"}));
  EXPECT_EQ(header.status, "206");
  EXPECT_EQ(header.contentLength, 42);
}

TEST(BodyLimits, AreOneAndSixteenMebibytes) {
  EXPECT_EQ(kAnswerBodyLimit, 1048576u);
  EXPECT_EQ(kAnimationBodyLimit, 16777216u);
}

}  // namespace
}  // namespace ferncrest
