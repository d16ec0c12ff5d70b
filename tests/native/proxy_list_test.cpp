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
           ListCase{"host", false, 0, "old", 7},                // no port text
           ListCase{"host:", false, 0, "old", 7},
           ListCase{"host:abc", false, 0, "old", 7},
           ListCase{"host:81x", true, 1, "host", 81},
           ListCase{"host: 82", true, 1, "host", 82},
           ListCase{"host:1:2", true, 1, "host", 1},            // port text is all after the first ":"
           ListCase{"a=b=c:9", false, 0, "old", 7},             // scheme "a"
           ListCase{"http=b=c:9", true, 1, "b=c", 9},
           ListCase{" http=a:1", false, 0, "old", 7},           // no trimming
           // A port that is no port skips its piece; an earlier one stays taken.
           ListCase{"p:70000", false, 0, "old", 7},
           ListCase{"p:-1", false, 0, "old", 7},
           ListCase{"p:0", false, 0, "old", 7},
           ListCase{"a:1;b:70000", true, 1, "a", 1},
           ListCase{"a:1;http=b:x;c", true, 1, "a", 1},
           ListCase{"a:1;b:65535", true, 1, "b", 65535},
       }) {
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

// Read like the long long format; only 1..65535 is a port (0: refused).
TEST(ReadProxyPort, ReadsLikeTheLongLongFormatWithinThePortRange) {
  struct Case {
    const char* text;
    uint16_t port;
  };
  for (const Case& c : {Case{"8080", 8080}, Case{"1", 1}, Case{"65535", 65535}, Case{"+3128", 3128},
                        Case{"\t 99", 99}, Case{"12 34", 12}, Case{"0080", 80}, Case{"0", 0}, Case{"-0", 0},
                        Case{"65536", 0}, Case{"70000", 0}, Case{"-1", 0}, Case{"-65535", 0}, Case{"", 0},
                        Case{"-", 0}, Case{"x1", 0}, Case{"99999999999999999999999", 0},
                        Case{"0000000000000000000000000443", 443}}) {
    uint16_t port = 7;
    EXPECT_EQ(ReadProxyPort(c.text, &port), c.port != 0) << c.text;
    EXPECT_EQ(port, c.port != 0 ? c.port : 7) << c.text;
  }
}

}  // namespace
}  // namespace ferncrest
