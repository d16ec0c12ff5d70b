/*
 * Checks both halves of opening a tunnel through an HTTP proxy: the CONNECT request text that is
 * built, and the reading of the proxy's reply. For replies, TunnelReplyStatus cuts out the three
 * status characters and TunnelReplyAccepted gives the verdict, so the tests run both on the same
 * bytes.
 */
#include "net/core/proxy_tunnel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ferncrest {
namespace {

TEST(BuildConnectRequest, NamesHostAndPortInHostOrder) {
  EXPECT_EQ(BuildConnectRequest("example.test", 80), "CONNECT example.test:80 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(BuildConnectRequest("10.1.2.3", 65535), "CONNECT 10.1.2.3:65535 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(BuildConnectRequest("", 0), "CONNECT :0 HTTP/1.1\r\n\r\n");
}

// Uncut, this request would have 2024 characters: 2000 for the host and 24 around it. The result
// keeps the start and is one character shorter than the buffer.
TEST(BuildConnectRequest, IsCutToTheRequestBuffer) {
  const std::string request = BuildConnectRequest(std::string(2000, 'h'), 80);
  EXPECT_EQ(request.size(), kTunnelBufferSize - 1);
  EXPECT_EQ(request.compare(0, 8, "CONNECT "), 0);
}

TEST(BuildConnectRequest, StopsTheHostAtANulByte) {
  EXPECT_EQ(BuildConnectRequest(std::string("a\0b", 3), 1), "CONNECT a:1 HTTP/1.1\r\n\r\n");
}

TEST(TunnelReply, AcceptsOnlyStatus200InATextOfTwelveOrMoreCharacters) {
  struct Case {
    const char* reply;
    const char* status;
    bool accepted;
  };
  for (const Case& c : {
           // The status is whatever stands at positions 9 to 11, with no check of the text before
           // it, so "garbage that is long" gives "hat". It is compared as text, not as a number,
           // so "+20" and " 20" are refused.
           Case{"HTTP/1.1 200 Connection established\r\n\r\n", "200", true},
           Case{"HTTP/1.0 200 OK\r\n\r\n", "200", true},
           Case{"HTTP/1.1 200 ", "200", true},
           Case{"HTTP/1.1 2000", "200", true},       // only three characters are read
           Case{"HTTP/1.1 200", "200", true},         // 12 characters are enough
           Case{"HTTP/1.1 20", "", false},            // 11 are not
           Case{"HTTP/1.1 20 ", "20 ", false},
           Case{"", "", false},
           Case{"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "407", false},
           Case{"HTTP/1.1 403 Forbidden\r\n\r\n", "403", false},
           Case{"HTTP/1.1 20x ok", "20x", false},
           Case{"HTTP/1.1 +20 ok", "+20", false},
           Case{"HTTP/1.1  200 ok", " 20", false},
           Case{"garbage that is long", "hat", false},
       }) {
    const size_t length = std::strlen(c.reply);
    EXPECT_EQ(TunnelReplyStatus(c.reply, length), c.status) << c.reply;
    EXPECT_EQ(TunnelReplyAccepted(c.reply, length), c.accepted) << c.reply;
  }
}

TEST(TunnelReply, EndsTheTextAtItsFirstNul) {
  const char reply[] = "HTTP/1.1\0 200 Connection established";
  // The length passed covers the whole literal, yet only the 8 characters before the NUL count,
  // which is under the 12 needed. Reading across the NUL would give " 20" instead of an empty
  // status.
  EXPECT_EQ(TunnelReplyStatus(reply, sizeof(reply) - 1), "");
  EXPECT_FALSE(TunnelReplyAccepted(reply, sizeof(reply) - 1));
  EXPECT_FALSE(TunnelReplyAccepted(nullptr, 0));
}

}  // namespace
}  // namespace ferncrest
