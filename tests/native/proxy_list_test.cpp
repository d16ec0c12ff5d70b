/*
 * Checks how a proxy setting text is turned into a ProxyChoice. ReadProxyList is run over lists
 * separated by ";" and must report whether it took a piece, leaving the choice untouched if not.
 * ReadProxyPort, the number reader for the port text, is tested on its own with odd and
 * overflowing numbers.
 */
#include "net/core/proxy_list.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

// When taken is false, the other fields repeat the marker values, so a partial write to the choice
// fails the case.
struct ListCase {
  const char* list;
  bool taken;
  ProxyType type;
  const char* host;
  uint16_t port;
};

// CHOICE starts as a marker (type 0, host "old", port 7), so untouched fields show.
TEST(ReadProxyList, TakesTheLastHttpOrSchemelessPiece) {
  for (const ListCase& c : {
           // A piece counts when the text before its first "=" is "http" or empty, or when it has
           // no "=". Later matches replace earlier ones: in "http=a:1;=b:2;c:3;socks=d:4" the
           // first three match in turn, c:3 stays, and the socks piece changes nothing.
           ListCase{"myproxy:8080", true, 1, "myproxy", 8080},
           ListCase{"https=a:1;http=b:2", true, 1, "b", 2},
           ListCase{"a:1;b:2", true, 1, "b", 2},
           ListCase{"http=a:1;https=b:2", true, 1, "a", 1},
           ListCase{"socks=s:1080", false, 0, "old", 7},
           ListCase{"ftp=f:21;https=h:443", false, 0, "old", 7},
           ListCase{"HTTP=a:1", false, 0, "old", 7},            // the scheme is compared exactly
           ListCase{";;a:3;;", true, 1, "a", 3},                 // empty pieces dropped
           ListCase{"", false, 0, "old", 7},
           ListCase{":80;http=:81", false, 0, "old", 7},        // empty hosts skipped
           ListCase{"=h:5", true, 1, "h", 5},                   // empty scheme before "="
           ListCase{"http=a:1;=b:2;c:3;socks=d:4", true, 1, "c", 3},
           ListCase{"host", true, 1, "host", 0},                // no port text
           ListCase{"host:", true, 1, "host", 0},
           ListCase{"host:abc", true, 1, "host", 0},
           ListCase{"host:81x", true, 1, "host", 81},
           ListCase{"host: 82", true, 1, "host", 82},
           ListCase{"host:1:2", true, 1, "host", 1},            // port text is all after the first ":"
           ListCase{"a=b=c:9", false, 0, "old", 7},             // scheme "a"
           ListCase{"http=b=c:9", true, 1, "b=c", 9},
           ListCase{" http=a:1", false, 0, "old", 7},           // no trimming
       }) {
    // A fresh choice for each case keeps one result from leaking into the next.
    ProxyChoice choice;
    choice.host = "old";
    choice.port = 7;
    EXPECT_EQ(ReadProxyList(c.list, choice), c.taken) << c.list;
    EXPECT_EQ(choice.type, c.type) << c.list;
    EXPECT_EQ(choice.host, c.host) << c.list;
    EXPECT_EQ(choice.port, c.port) << c.list;
  }
}

// The type is preset to a value other than the default here, so a reset to the default would show.
TEST(ReadProxyList, LeavesAnEarlierTypeAloneWhenNothingIsTaken) {
  ProxyChoice choice;
  choice.type = kProxyHttpTunnel;
  choice.host = "kept";
  EXPECT_FALSE(ReadProxyList("socks=s:1", choice));
  EXPECT_EQ(choice.type, kProxyHttpTunnel);
  EXPECT_EQ(choice.host, "kept");
}

TEST(ReadProxyPort, ReadsLikeTheLongLongFormatKeptTo16Bits) {
  struct Case {
    const char* text;
    uint16_t port;
  };
  // The number is read as 64 bits and then only its low 16 bits are kept: 70000 - 65536 = 4464,
  // and -1 becomes 65535. LLONG_MAX ends in sixteen 1 bits, LLONG_MIN in sixteen 0 bits.
  for (const Case& c : {Case{"8080", 8080}, Case{"0", 0}, Case{"65535", 65535}, Case{"65536", 0},
                        Case{"70000", 4464}, Case{"-1", 65535}, Case{"+3128", 3128}, Case{"\t 99", 99},
                        Case{"", 0}, Case{"-", 0}, Case{"x1", 0}, Case{"12 34", 12},
                        Case{"99999999999999999999999", 65535},   // saturates at LLONG_MAX
                        Case{"-99999999999999999999999", 0}}) {   // saturates at LLONG_MIN
    EXPECT_EQ(ReadProxyPort(c.text), c.port) << c.text;
  }
}

}  // namespace
}  // namespace ferncrest
