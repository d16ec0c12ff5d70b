#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/machine_identity.h"
#include "util/network_adapters.h"

namespace ferncrest {
namespace {

const wchar_t kNetworkClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

bool IsWellFormedAddress(const std::string& address) {
  static const std::regex form("[0-9A-F]{2}(-[0-9A-F]{2}){5}");
  return std::regex_match(address, form) && address != "00-00-00-00-00-00";
}

// Connection entries under the network class key, made level by level; what
// this object created is removed again, deepest first.
class ConnectionEntries {
 public:
  ConnectionEntries() = default;
  ~ConnectionEntries() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->c_str());
  }
  ConnectionEntries(const ConnectionEntries&) = delete;
  ConnectionEntries& operator=(const ConnectionEntries&) = delete;

  // The "Connection" key of ADAPTER, optionally with a "PnpInstanceID" value.
  bool Add(const std::wstring& adapter, DWORD type, const void* data, DWORD size, bool withValue = true) {
    const std::wstring path = std::wstring(kNetworkClassKey) + L"\\" + adapter + L"\\Connection";
    HKEY key = nullptr;
    std::wstring::size_type at = 0;
    while (true) {
      at = path.find(L'\\', at + 1);
      const std::wstring level = path.substr(0, at);
      if (key) RegCloseKey(key);
      key = nullptr;
      DWORD disposition = 0;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, level.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          &disposition) != ERROR_SUCCESS) {
        return false;
      }
      if (disposition == REG_CREATED_NEW_KEY) created_.push_back(level);
      if (at == std::wstring::npos) break;
    }
    LONG status = ERROR_SUCCESS;
    if (withValue) status = RegSetValueExW(key, L"PnpInstanceID", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  bool AddText(const std::wstring& adapter, const std::wstring& text) {
    return Add(adapter, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

 private:
  std::vector<std::wstring> created_;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(AdapterBusKind, ReadsTheConnectionEntryAsStored) {
  ConnectionEntries entries;
  const std::wstring longPci = L"PCI\\" + std::wstring(3000, L'A');
  const std::wstring fullPci = L"PCI\\" + std::wstring(1019, L'B');  // 2048 bytes with the terminator
  const char sevenBytes[] = {'P', 0, 'C', 0, 'I', 0, 'X'};
  const char sixBytes[] = {'P', 0, 'C', 0, 'I', 0};
  const DWORD number = 0x00430050;
  const struct {
    const wchar_t* adapter;
    int expected;
  } cases[] = {
      {L"{F3C0A001-0000-0000-0000-000000000001}", kBusPci},
      {L"{F3C0A001-0000-0000-0000-000000000002}", kBusUsb},
      {L"{F3C0A001-0000-0000-0000-000000000003}", kBusIsa},
      {L"{F3C0A001-0000-0000-0000-000000000004}", kBusOther},  // lower case "pci"
      {L"{F3C0A001-0000-0000-0000-000000000005}", kBusOther},  // ROOT
      {L"{F3C0A001-0000-0000-0000-000000000006}", kBusPci},    // just "PCI" and its terminator
      {L"{F3C0A001-0000-0000-0000-000000000007}", kBusOther},  // six bytes
      {L"{F3C0A001-0000-0000-0000-000000000008}", kBusPci},    // seven bytes, odd length
      {L"{F3C0A001-0000-0000-0000-000000000009}", kBusOther},  // too large for the buffer
      {L"{F3C0A001-0000-0000-0000-00000000000A}", kBusPci},    // exactly fills the buffer
      {L"{F3C0A001-0000-0000-0000-00000000000B}", kBusOther},  // a number
      {L"{F3C0A001-0000-0000-0000-00000000000C}", kBusOther},  // no value
      {L"{F3C0A001-0000-0000-0000-00000000000D}", kBusOther},  // no entry at all
      {L"", kBusOther},
  };
  ASSERT_TRUE(entries.AddText(cases[0].adapter, L"PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086\\3&267A616A&0&18"));
  ASSERT_TRUE(entries.AddText(cases[1].adapter, L"USB\\VID_0BDA&PID_8179\\00E04C0001"));
  ASSERT_TRUE(entries.AddText(cases[2].adapter, L"ISA\\PNP80D6\\0"));
  ASSERT_TRUE(entries.AddText(cases[3].adapter, L"pci\\ven_8086&dev_100e"));
  ASSERT_TRUE(entries.AddText(cases[4].adapter, L"ROOT\\MS_PPPOEMINIPORT\\0000"));
  ASSERT_TRUE(entries.AddText(cases[5].adapter, L"PCI"));
  ASSERT_TRUE(entries.Add(cases[6].adapter, REG_BINARY, sixBytes, sizeof sixBytes));
  ASSERT_TRUE(entries.Add(cases[7].adapter, REG_BINARY, sevenBytes, sizeof sevenBytes));
  ASSERT_TRUE(entries.AddText(cases[8].adapter, longPci));
  ASSERT_TRUE(entries.AddText(cases[9].adapter, fullPci));
  ASSERT_TRUE(entries.Add(cases[10].adapter, REG_DWORD, &number, sizeof number));
  ASSERT_TRUE(entries.Add(cases[11].adapter, REG_SZ, nullptr, 0, false));
  for (const auto& c : cases) EXPECT_EQ(AdapterBusKind(Narrow(c.adapter)), c.expected) << Narrow(c.adapter);
}

// The dummy adapter of the test network, as GetAdaptersInfo names it.
bool FindDummyAdapter(std::string& name) {
  const char* mac = std::getenv("FERNCREST_DUMMY_MAC");
  if (!mac) return false;
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return false;
  std::vector<char> buffer(size);
  auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(first, &size) != NO_ERROR) return false;
  for (const IP_ADAPTER_INFO* a = first; a; a = a->Next) {
    if (a->AddressLength == 6 && FormatMacAddress(a->Address) == mac) {
      name = a->AdapterName;
      return true;
    }
  }
  return false;
}

TEST(ListIpHelperAdapters, ListsTheDummyAdapterAndNoZeroAddress) {
  const std::vector<AdapterEntry> adapters = ListIpHelperAdapters();
  for (const AdapterEntry& a : adapters) {
    EXPECT_TRUE(IsWellFormedAddress(a.address)) << a.address;
    EXPECT_TRUE(a.busKind >= kBusPci && a.busKind <= kBusOther) << a.busKind;
  }
  const char* mac = std::getenv("FERNCREST_DUMMY_MAC");
  if (!mac) GTEST_SKIP() << "no dummy adapter in this network";
  const bool found = std::any_of(adapters.begin(), adapters.end(),
                                 [mac](const AdapterEntry& a) { return a.address == mac; });
  EXPECT_TRUE(found) << mac;
}

// The VMware case on a real adapter: only the adapter list is consulted, and
// its bus comes from the connection entry.
TEST(ListIpHelperAdapters, TakesTheBusFromTheConnectionEntry) {
  std::string name;
  if (!FindDummyAdapter(name)) GTEST_SKIP() << "no dummy adapter in this network";
  const std::string mac = std::getenv("FERNCREST_DUMMY_MAC");
  ConnectionEntries entries;
  ASSERT_TRUE(entries.AddText(std::wstring(name.begin(), name.end()), L"PCI\\VEN_1AF4&DEV_1000\\3&13C0B0C5&0&18"));

  const std::vector<AdapterEntry> adapters = ListIpHelperAdapters();
  const auto dummy = std::find_if(adapters.begin(), adapters.end(),
                                  [&mac](const AdapterEntry& a) { return a.address == mac; });
  ASSERT_NE(dummy, adapters.end());
  EXPECT_EQ(dummy->busKind, kBusPci);

  MachineIdentitySources sources = MachineIdentitySources::System();
  sources.isVirtualPc = [] { return false; };
  sources.isVmware = [] { return true; };
  sources.listDevices = []() -> std::vector<AdapterEntry> {
    ADD_FAILURE() << "device list consulted inside VMware";
    return {{"00-11-22-33-44-01", kBusPci}};
  };
  EXPECT_EQ(ComputeMachineIdentifier(sources), mac);
}

TEST(ReadNdisAdapterAddress, ReadsTheAdapterOpenedByName) {
  std::string address;
  EXPECT_FALSE(ReadNdisAdapterAddress(L"", address));
  EXPECT_FALSE(ReadNdisAdapterAddress(L"\\\\.\\{F3C0A001-0000-0000-0000-0000000000FF}", address));
  EXPECT_EQ(address, "");
  std::string name;
  if (!FindDummyAdapter(name)) GTEST_SKIP() << "no dummy adapter in this network";
  ASSERT_TRUE(ReadNdisAdapterAddress(L"\\\\.\\" + std::wstring(name.begin(), name.end()), address));
  EXPECT_EQ(address, std::getenv("FERNCREST_DUMMY_MAC"));
}

TEST(ListNdisDevices, GivesOnlyUsableEntries) {
  for (const AdapterEntry& d : ListNdisDevices()) {
    EXPECT_TRUE(IsWellFormedAddress(d.address)) << d.address;
    EXPECT_TRUE(d.busKind >= kBusPci && d.busKind <= kBusOther) << d.busKind;
  }
}

}  // namespace
}  // namespace ferncrest
