#include "util/core/adapter_entry.h"

namespace ferncrest {

std::string FormatMacAddress(const unsigned char* bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(17);
  for (int i = 0; i < 6; ++i) {
    if (i > 0) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

bool IsAllZero(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

int BusKindFromInstanceId(const std::string& instanceId) {
  const std::string prefix = instanceId.substr(0, 3);
  if (prefix == "PCI") return kBusPci;
  if (prefix == "ISA") return kBusIsa;
  if (prefix == "USB") return kBusUsb;
  return kBusOther;
}

namespace {

bool IsUsableAddress(const std::string& address) {
  return !address.empty() && address != "00-00-00-00-00-00";
}

const AdapterEntry* FirstOfKind(const std::vector<AdapterEntry>& list, int kind) {
  for (const AdapterEntry& entry : list) {
    if (entry.busKind == kind && IsUsableAddress(entry.address)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string SelectMachineIdentifier(const std::vector<AdapterEntry>& devices,
                                    const std::vector<AdapterEntry>& adapters) {
  for (int kind = kBusPci; kind <= kBusOther; ++kind) {
    if (const AdapterEntry* entry = FirstOfKind(devices, kind)) return entry->address;
    if (const AdapterEntry* entry = FirstOfKind(adapters, kind)) return entry->address;
  }
  return std::string();
}

}  // namespace ferncrest
