#include "util/core/adapter_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferncrest {
namespace {

TEST(FormatMacAddress, SixBytesAsUppercaseHexJoinedByDashes) {
  const struct {
    unsigned char bytes[6];
    const char* text;
  } cases[] = {
      {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00-1A-2B-3C-4D-5E"},
      {{0xFF, 0xFE, 0x0A, 0xA0, 0x01, 0x10}, "FF-FE-0A-A0-01-10"},
      {{0, 0, 0, 0, 0, 0}, "00-00-00-00-00-00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMacAddress(c.bytes), c.text);
}

TEST(IsAllZero, OnlyWhenEveryByteIsZero) {
  const unsigned char zeros[6] = {};
  const unsigned char lastSet[6] = {0, 0, 0, 0, 0, 1};
  EXPECT_TRUE(IsAllZero(zeros, 6));
  EXPECT_FALSE(IsAllZero(lastSet, 6));
  EXPECT_TRUE(IsAllZero(lastSet, 5));
  EXPECT_TRUE(IsAllZero(nullptr, 0));
}

TEST(BusKindFromInstanceId, FirstThreeCharactersAsStored) {
  const struct {
    const char* id;
    int kind;
  } cases[] = {
      {"PCI\\VEN_8086&DEV_100E\\3&267A616A&0&18", kBusPci},
      {"ISA\\PNP0A03", kBusIsa},
      {"USB\\VID_0BDA&PID_8179\\00E04C0001", kBusUsb},
      {"ROOT\\NET\\0000", kBusOther},
      {"pci\\ven_8086", kBusOther},  // no case folding here
      {"PC", kBusOther},
      {"", kBusOther},
      {"PCIX", kBusPci},
  };
  for (const auto& c : cases) EXPECT_EQ(BusKindFromInstanceId(c.id), c.kind) << c.id;
}

TEST(SelectMachineIdentifier, PrefersLowerBusKindThenDeviceList) {
  const AdapterEntry pciA{"00-00-00-00-00-0A", kBusPci};
  const AdapterEntry pciB{"00-00-00-00-00-0B", kBusPci};
  const AdapterEntry usb{"00-00-00-00-00-0C", kBusUsb};
  const AdapterEntry isa{"00-00-00-00-00-0D", kBusIsa};
  const AdapterEntry other{"00-00-00-00-00-0E", kBusOther};
  const AdapterEntry zeroPci{"00-00-00-00-00-00", kBusPci};
  const AdapterEntry emptyPci{"", kBusPci};
  const AdapterEntry oddKind{"00-00-00-00-00-0F", 0};
  const struct {
    const char* what;
    std::vector<AdapterEntry> devices, adapters;
    const char* expected;
  } cases[] = {
      {"PCI in the adapter list beats USB in the device list", {usb}, {pciA}, "00-00-00-00-00-0A"},
      {"PCI in the device list beats USB in the adapter list", {pciA}, {usb}, "00-00-00-00-00-0A"},
      {"PCI listed after USB still wins", {}, {usb, pciB}, "00-00-00-00-00-0B"},
      {"equal kinds: the device list wins", {pciA}, {pciB}, "00-00-00-00-00-0A"},
      {"equal kinds in one list: the first wins", {}, {pciB, pciA}, "00-00-00-00-00-0B"},
      {"ISA before USB before other", {other, usb}, {isa}, "00-00-00-00-00-0D"},
      {"USB before other", {other}, {usb}, "00-00-00-00-00-0C"},
      {"other when nothing else", {}, {other}, "00-00-00-00-00-0E"},
      {"an all-zero address is never chosen", {zeroPci}, {zeroPci, other}, "00-00-00-00-00-0E"},
      {"an empty address is never chosen", {emptyPci}, {usb}, "00-00-00-00-00-0C"},
      {"a kind outside 1 to 4 is never chosen", {oddKind}, {}, ""},
      {"no candidates", {}, {}, ""},
      {"only zero addresses", {zeroPci}, {zeroPci}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectMachineIdentifier(c.devices, c.adapters), c.expected) << c.what;
}

}  // namespace
}  // namespace ferncrest
