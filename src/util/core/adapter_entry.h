// Network adapters as candidates for the machine identifier: the hardware
// address text, the bus an adapter sits on, and the choice among candidates.
// Portable: no Win32.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace ferncrest {

enum BusKind : int {
  kBusPci = 1,
  kBusIsa = 2,
  kBusUsb = 3,
  kBusOther = 4,
};

struct AdapterEntry {
  std::string address;  // "00-1A-2B-3C-4D-5E"
  int busKind = kBusOther;
};

// Six bytes as "%02X-%02X-%02X-%02X-%02X-%02X".
std::string FormatMacAddress(const unsigned char* bytes);

// True when all COUNT bytes are zero (also for COUNT 0).
bool IsAllZero(const unsigned char* bytes, std::size_t count);

// The bus kind named by the first three characters of a device instance id,
// compared exactly: "PCI" 1, "ISA" 2, "USB" 3, anything else (shorter texts
// included) 4. Callers decide about case.
int BusKindFromInstanceId(const std::string& instanceId);

// The identifier text: for the bus kinds 1 to 4 in turn, the first entry of
// that kind in DEVICES, then in ADAPTERS. Entries without a proper address
// (empty or all zero) are never chosen. Empty when nothing qualifies.
std::string SelectMachineIdentifier(const std::vector<AdapterEntry>& devices,
                                    const std::vector<AdapterEntry>& adapters);

}  // namespace ferncrest
