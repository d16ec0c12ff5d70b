#include "net/core/ipv4_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ferncrest {
namespace {

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

TEST(ParseIPv4, AcceptsFourDecimalPartsUpTo255WithLeadingZeros) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  for (const Case& c : {Case{"1.2.3.4", Address(1, 2, 3, 4)}, Case{"010.0.0.1", Address(10, 0, 0, 1)},
                        Case{"255.255.255.255", Address(255, 255, 255, 255)}, Case{"0.0.0.0", Address(0, 0, 0, 0)},
                        Case{"127.0.0.9", Address(127, 0, 0, 9)},
                        Case{"0000000000000255.00.000.7", Address(255, 0, 0, 7)}}) {
    uint32_t address = 0x5A5A5A5A;
    EXPECT_TRUE(ParseIPv4(c.text, &address)) << c.text;
    EXPECT_EQ(address, c.expected) << c.text;
  }
  EXPECT_TRUE(ParseIPv4("1.2.3.4", nullptr));
}

TEST(ParseIPv4, RejectsEverythingElseAndLeavesTheAddress) {
  for (const char* text : {"1.2.3.4.", "1.2.3.256", "1..3.4", "1.2.3", "1.2.3.4.5", "", ".", "...", ".1.2.3",
                           " 1.2.3.4", "1.2.3.4 ", "a.b.c.d", "1.2.3.-4", "+1.2.3.4", "1.2.3.0x4", "1,2,3,4",
                           "99999999999999999999.1.1.1", "1.2.3.4:53", "localhost", "256.0.0.0"}) {
    uint32_t address = 0x5A5A5A5A;
    EXPECT_FALSE(ParseIPv4(text, &address)) << text;
    EXPECT_EQ(address, 0x5A5A5A5Au) << text;
  }
  EXPECT_FALSE(ParseIPv4(std::string("1.2.3.4\0", 8), nullptr));
  EXPECT_FALSE(ParseIPv4(std::string("1.2\0.3.4", 8), nullptr));
}

TEST(FormatIPv4, WritesDottedQuadWithoutLeadingZerosIntoSixteenBytes) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_TRUE(FormatIPv4(Address(255, 255, 255, 255), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "255.255.255.255");
  ASSERT_TRUE(FormatIPv4(Address(10, 0, 0, 1), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "10.0.0.1");
  EXPECT_EQ(FormatIPv4(Address(0, 0, 0, 0)), "0.0.0.0");

  uint32_t parsed = 0;
  ASSERT_TRUE(ParseIPv4(FormatIPv4(Address(192, 0, 2, 53)), &parsed));
  EXPECT_EQ(parsed, Address(192, 0, 2, 53));
}

TEST(FormatIPv4, GivesNoTextInABufferBelowSixteenBytes) {
  char buffer[15];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_FALSE(FormatIPv4(Address(1, 2, 3, 4), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(buffer[1], 'x');  // nothing written past the terminator

  char untouched = 'x';
  EXPECT_FALSE(FormatIPv4(Address(1, 2, 3, 4), &untouched, 0));
  EXPECT_EQ(untouched, 'x');
  EXPECT_FALSE(FormatIPv4(Address(1, 2, 3, 4), nullptr, 16));
}

}  // namespace
}  // namespace ferncrest
