#include "download/core/head_answer.h"

#include <gtest/gtest.h>

#include "net/core/http_message.h"

namespace ferncrest {
namespace {

std::vector<std::string> Lines(const char* header) { return SplitHeaderLines(header); }

TEST(FindLocation, FirstLineInAnyCaseWithoutLeadingBlanks) {
  struct Case {
    const char* header;
    bool found;
    const char* value;
  } cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation:   http://a/b\r\nLocation: /c\r\n\r\n", true, "http://a/b"},
      {"HTTP/1.1 302 Found\r\nlocation: /x\r\n\r\n", true, "/x"},  // as Envoy-based front ends send it
      {"HTTP/1.1 302 Found\r\nLOCATION:/y\r\n\r\n", true, "/y"},
      {"HTTP/1.1 302 Found\r\nX-Location: /y\r\nLocation /z\r\n\r\n", false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(FindLocation(Lines(c.header), value), c.found) << c.header;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.header;
    }
  }
  EXPECT_EQ(AllLocations(Lines("HTTP/1.1 302 Found\r\nLocation: /a\r\nlocation:/b\r\n")),
            (std::vector<std::string>{"/a", "/b"}));
}

TEST(AbsoluteLocation, PathsStayOnTheQueriedHostAndPort) {
  EXPECT_EQ(AbsoluteLocation("/pkg/b.exe", "127.0.0.7", 80), "http://127.0.0.7:80/pkg/b.exe");
  EXPECT_EQ(AbsoluteLocation("/p?x=1", "dl.example", 8080), "http://dl.example:8080/p?x=1");
  EXPECT_EQ(AbsoluteLocation("http://other:81/b.exe", "127.0.0.7", 80), "http://other:81/b.exe");
  EXPECT_EQ(AbsoluteLocation("https://other/b.exe", "127.0.0.7", 80), "https://other/b.exe");
  EXPECT_EQ(AbsoluteLocation("b.exe", "127.0.0.7", 80), "b.exe");  // relative: left as it is
  EXPECT_EQ(AbsoluteLocation("", "127.0.0.7", 80), "");
}

TEST(DispositionFileName, FirstPieceBetweenQuotes) {
  struct Case {
    const char* header;
    const char* name;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"pkg.exe\"\r\n", "pkg.exe"},
      {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment;filename=bare.exe\r\n", "bare.exe"},
      {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"a b.exe\"; size=3\r\n", "a b.exe"},
      {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"\"\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; FILENAME=\"x.exe\"\r\n", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", ""},
      {"HTTP/1.1 200 OK\r\nX: filename=\"first.exe\"\r\nContent-Disposition: filename=\"second.exe\"\r\n",
       "first.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(DispositionFileName(Lines(c.header)), c.name) << c.header;
}

}  // namespace
}  // namespace ferncrest
