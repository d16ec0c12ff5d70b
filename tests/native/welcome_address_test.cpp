#include "system/core/welcome_address.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ferncrest {
namespace {

const char kDefault[] = "http://127.0.0.6/datarecovery-welcome";

// A stand-in digest: 16 hex digits of FNV-1a, enough to tell inputs apart.
std::string FakeMd5(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

WelcomeInputs Inputs(const std::string& base) {
  WelcomeInputs in;
  in.configuredBase = base;
  in.defaultBase = kDefault;
  in.channel = "12345678";
  in.mid = "0123456789abcdef0123456789abcdef";
  in.cam = "fedcba9876543210fedcba9876543210";
  in.version = "2.1.0.8";
  in.account = "acct_01";
  in.timeStamp = 1700000000;
  return in;
}

const char kPieces[] =
    "_channel=12345678&_mid=0123456789abcdef0123456789abcdef&cam=fedcba9876543210fedcba9876543210"
    "&app_version=2.1.0.8&time_stamp=1700000000";

TEST(UrlEncode, EncodesBytesOutsideTheUnreservedSet) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"a b", "a+b"}, Case{"/", "%2F"}, Case{"中", "%E4%B8%AD"}, Case{"%", "%25"},
                        Case{"-_.!~*'()", "-_.!~*'()"}, Case{"AZaz09", "AZaz09"}, Case{"&=?#", "%26%3D%3F%23"},
                        Case{"\"", "%22"}, Case{"\x01\x7f\xff", "%01%7F%FF"}, Case{"", ""},
                        Case{"http://127.0.0.6/datarecovery-welcome", "http%3A%2F%2F127.0.0.6%2Fdatarecovery-welcome"}})
    EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(EncodeAddressValue, LeavesOrdinaryValuesAndEncodesTheRest) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"2.1.0.8", "2.1.0.8"}, Case{"12345678", "12345678"}, Case{"acct-01_x.y", "acct-01_x.y"},
                        Case{"0123abcdef", "0123abcdef"}, Case{"a&b", "a%26b"}, Case{"abc (1)", "abc+(1)"},
                        Case{"x#y", "x%23y"}, Case{"o'k", "o%27k"}, Case{"推广", "%E6%8E%A8%E5%B9%BF"}})
    EXPECT_EQ(EncodeAddressValue(c.in), c.out) << c.in;
}

TEST(WelcomeSeparator, FollowsTheBaseInTheRuleOrder) {
  struct Case {
    const char* base;
    const char* separator;
  };
  for (const Case& c : {Case{"http://x/welcome", "?"}, Case{"http://x/welcome?src=a", "&"},
                        Case{"http://x/welcome?", ""}, Case{"http://x/w?a=1&", ""}, Case{"http://x/w&", "?"},
                        Case{"http://x/w?a=1&b=2&", "&"}, Case{"http://x/w?&", ""}, Case{"http://x/w?a&b", "&"}})
    EXPECT_EQ(WelcomeSeparator(c.base), c.separator) << c.base;
}

TEST(BuildWelcomeAddress, AppendsThePiecesTheSessionAndTheConfiguredExtras) {
  struct Case {
    const char* base;
    bool configured;
    std::string prefix;  // everything the session id is taken over
  };
  const std::string d = kDefault;
  for (const Case& c : {
           Case{"", false, d + "?" + kPieces},
           Case{"http://w.example/welcome?src=a", true, std::string("http://w.example/welcome?src=a&") + kPieces},
           Case{"http://w.example/welcome?", true, std::string("http://w.example/welcome?") + kPieces},
           Case{"http://w.example/w?a=1&", true, std::string("http://w.example/w?a=1&") + kPieces},
           Case{"https://w.example/w", true, std::string("https://w.example/w?") + kPieces},
       }) {
    const WelcomeAddress address = BuildWelcomeAddress(Inputs(c.base), FakeMd5);
    EXPECT_EQ(address.configured, c.configured) << c.base;
    EXPECT_EQ(address.sessionId, FakeMd5(c.prefix)) << c.base;
    std::string expected = c.prefix + "&session_id=" + FakeMd5(c.prefix);
    if (c.configured) expected += "&ad_account=acct_01&def_welcom_url=" + UrlEncode(kDefault);
    EXPECT_EQ(address.url, expected) << c.base;
  }
}

TEST(BuildWelcomeAddress, EmptyValuesLeaveTheirKeysEmpty) {
  WelcomeInputs in = Inputs("");
  in.channel = in.cam = in.version = "";
  const WelcomeAddress address = BuildWelcomeAddress(in, FakeMd5);
  EXPECT_NE(address.url.find("?_channel=&_mid=0123456789abcdef0123456789abcdef&cam=&app_version=&time_stamp="),
            std::string::npos)
      << address.url;
}

TEST(BuildWelcomeAddress, OutsideValuesCannotBreakTheQuery) {
  WelcomeInputs in = Inputs("http://w.example/w");
  in.channel = "abc (1)";
  in.version = "1.0&x=1#f";
  in.account = "推广 'a'&b";
  const WelcomeAddress address = BuildWelcomeAddress(in, FakeMd5);
  ASSERT_TRUE(address.configured);
  EXPECT_NE(address.url.find("_channel=abc+(1)&"), std::string::npos) << address.url;
  EXPECT_NE(address.url.find("&app_version=1.0%26x%3D1%23f&"), std::string::npos) << address.url;
  EXPECT_NE(address.url.find("&ad_account=%E6%8E%A8%E5%B9%BF+%27a%27%26b&def_welcom_url="), std::string::npos)
      << address.url;
}

TEST(BuildWelcomeAddress, HostileOrUnusableBasesGiveTheDefault) {
  const std::string badUtf8 = "http://w.example/\xC3\x28";
  const std::string tooLong = "http://w.example/" + std::string(3000, 'a');
  const std::string nearLimit = "http://w.example/" + std::string(1900, 'a');  // passes alone, not with the pieces
  for (const std::string& base :
       {std::string("javascript:alert(1)"), std::string("file:///C:/x.exe"), std::string("http://x/a b"),
        std::string("http://x/\"q"), std::string("http://x/'q"), std::string("https://"), std::string("http://"),
        std::string("ftp://x/"), std::string("http://x/\ty"), std::string("\thttp://x/"), tooLong, nearLimit,
        badUtf8, std::string("http://x/\xE3\x80\x80y"), std::string("http://x/a\0b", 12)}) {
    const WelcomeAddress address = BuildWelcomeAddress(Inputs(base), FakeMd5);
    EXPECT_FALSE(address.configured) << base.size();
    const std::string prefix = std::string(kDefault) + "?" + kPieces;
    EXPECT_EQ(address.url, prefix + "&session_id=" + FakeMd5(prefix)) << base.size();
  }
}

TEST(BuildWelcomeAddress, NothingWhenNotEvenTheDefaultIsOpenable) {
  WelcomeInputs in = Inputs("javascript:alert(1)");
  in.defaultBase = "file:///C:/x.exe";
  EXPECT_EQ(BuildWelcomeAddress(in, FakeMd5).url, "");
  in = Inputs("");
  in.version = std::string(3000, '9');
  EXPECT_EQ(BuildWelcomeAddress(in, FakeMd5).url, "");
}

}  // namespace
}  // namespace ferncrest
