#include "net/core/url_parts.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(ParseUrl, SplitsHostPortAndPathIgnoringTheScheme) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://dl.example/software/default/ferncrest/install.exe", "dl.example", 80,
       "/software/default/ferncrest/install.exe"},
      {"https://dl.example/a", "dl.example", 80, "/a"},  // fetched with plain HTTP
      {"http://127.0.0.7:8080/a/b?x=1/2&y", "127.0.0.7", 8080, "/a/b?x=1/2&y"},
      {"http://h:65535/x", "h", 65535, "/x"},
      {"http://h:00081/x", "h", 81, "/x"},
      {"http://h//a//b/", "h", 80, "/a/b"},
      {"ftp://h/x", "h", 80, "/x"},
      {"dl.example/dir/file", "dir", 80, "/file"},  // the first piece is always the scheme
      {"http://h/\xe4\xb8\xad.exe", "h", 80, "/\xe4\xb8\xad.exe"},  // bytes above 0x7F are no controls
  };
  for (const Case& c : cases) {
    const UrlParts parts = ParseUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(ParseUrl, RejectsMissingPiecesAndBadHostsWithTheirTexts) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"", "invalid url"},
      {"http://host", "invalid url"},
      {"http://host/", "invalid url"},
      {"http:////host//", "invalid url"},
      {"http://a:1:2/x", "invalid host"},
      {"http://[::1]:80/x", "invalid host"},
      {"http://:80/x", "invalid host"},
      {"http://h:/x", "invalid host"},
      {"http://h:0/x", "invalid host"},
      {"http://h:65536/x", "invalid host"},
      {"http://h:8o/x", "invalid host"},
      {"http://h:+80/x", "invalid host"},
      {"http://h:123456/x", "invalid host"},
      // A control character would reach the request line or the Host line.
      {"http://h/a.exe\r\nX-Injected: 1", "invalid url"},
      {"http://h/a\nb", "invalid url"},
      {"http://h\r/x", "invalid url"},
      {"http://h/x\t", "invalid url"},
      {"http://h/x\x7f", "invalid url"},
      {"http://h/x\x01y", "invalid url"},
  };
  for (const Case& c : cases) {
    try {
      ParseUrl(c.url);
      ADD_FAILURE() << c.url << " was accepted";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.error) << c.url;
    }
  }
  EXPECT_THROW(ParseUrl(std::string("http://h/a\0b", 12)), const char*);
}

}  // namespace
}  // namespace ferncrest
