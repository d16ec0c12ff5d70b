#include "util/network_adapters.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "util/core/text_ops.h"
#include "util/core/utf8.h"
#include "util/registry_key.h"
#include "util/scoped_handle.h"
#include "util/text.h"

namespace ferncrest {
namespace {

// GUID_NDIS_LAN_CLASS
const GUID kNdisLanClass = {0xAD498944, 0x762F, 0x11D0, {0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C}};

constexpr DWORD kIoctlNdisQueryGlobalStats = 0x00170002;
constexpr DWORD kOidPermanentAddress = 0x01010101;
constexpr DWORD kOidCurrentAddress = 0x01010102;
constexpr DWORD kNdisAnswerSize = 260;

constexpr DWORD kMaxDevices = 255;
constexpr DWORD kLocationPathsSize = 520;
constexpr DWORD kInstanceIdChars = 260;
// A device interface path is far shorter; a larger claimed size is not trusted.
constexpr DWORD kMaxInterfaceDetailSize = 8192;
// GetAdaptersInfo needs under 1 KiB per adapter.
constexpr ULONG kMaxAdapterInfoSize = 1024 * 1024;
constexpr int kMaxAdapters = 4096;

const wchar_t kNetworkClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr DWORD kPnpInstanceIdSize = 2048;
constexpr DWORD kMinPnpInstanceIdSize = 7;

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};


// One NDIS query; the first six bytes of the answer, when it has six.
bool QueryAddressOid(HANDLE adapter, DWORD oid, unsigned char (&address)[6]) {
  unsigned char answer[kNdisAnswerSize] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(adapter, kIoctlNdisQueryGlobalStats, &oid, sizeof oid, answer, sizeof answer, &returned,
                       nullptr)) {
    return false;
  }
  if (returned < 6) return false;  // a short answer carries no address
  std::memcpy(address, answer, 6);
  return true;
}

// The location paths exist only for devices on a physical bus.
bool HasLocationPaths(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t paths[kLocationPathsSize / sizeof(wchar_t)] = {};
  DWORD required = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, nullptr,
                                         reinterpret_cast<PBYTE>(paths), kLocationPathsSize, &required)) {
    return false;
  }
  return required > 0 && paths[0] != L'\0';
}

// The bus named by the device instance id; 0 when the id is unusable.
int DeviceBusKind(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t id[kInstanceIdChars] = {};
  if (!SetupDiGetDeviceInstanceIdW(set, &device, id, kInstanceIdChars, nullptr)) return 0;
  id[kInstanceIdChars - 1] = L'\0';
  const std::wstring text(id);
  if (text.size() <= 2) return 0;
  return BusKindFromInstanceId(ToUpperAscii(WideToUtf8(text)));
}

std::wstring InterfacePath(HDEVINFO set, DWORD index) {
  SP_DEVICE_INTERFACE_DATA item = {};
  item.cbSize = sizeof item;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kNdisLanClass, index, &item)) return std::wstring();
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || required > kMaxInterfaceDetailSize) {
    return std::wstring();
  }
  // Room for a terminator the driver might leave out; DWORDs for alignment.
  std::vector<DWORD> buffer((required + sizeof(wchar_t)) / sizeof(DWORD) + 1, 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, required, nullptr, nullptr)) return std::wstring();
  const std::size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  const std::size_t maxChars = (required - offset) / sizeof(wchar_t);
  const wchar_t* path = detail->DevicePath;
  std::size_t length = 0;
  while (length < maxChars && path[length] != L'\0') ++length;
  return std::wstring(path, length);
}

}  // namespace

bool ReadNdisAdapterAddress(const std::wstring& devicePath, std::string& address) {
  if (devicePath.empty()) return false;
  ScopedHandle adapter(CreateFileW(devicePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!adapter.valid()) return false;
  unsigned char bytes[6] = {};
  bool found = QueryAddressOid(adapter.get(), kOidPermanentAddress, bytes);
  if (!found || IsAllZero(bytes, sizeof bytes)) {
    std::memset(bytes, 0, sizeof bytes);
    found = QueryAddressOid(adapter.get(), kOidCurrentAddress, bytes);
  }
  if (!found || IsAllZero(bytes, sizeof bytes)) return false;
  address = FormatMacAddress(bytes);
  return true;
}

std::vector<AdapterEntry> ListNdisDevices() {
  std::vector<AdapterEntry> devices;
  DeviceInfoSet set(SetupDiGetClassDevsW(&kNdisLanClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) return devices;
  for (DWORD index = 0; index < kMaxDevices; ++index) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
    if (!HasLocationPaths(set.get(), device)) continue;
    const int busKind = DeviceBusKind(set.get(), device);
    if (busKind == 0) continue;
    AdapterEntry entry;
    entry.busKind = busKind;
    if (ReadNdisAdapterAddress(InterfacePath(set.get(), index), entry.address)) devices.push_back(entry);
  }
  return devices;
}

int AdapterBusKind(const std::string& adapterName) {
  if (adapterName.empty()) return kBusOther;
  RegistryKey network;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkClassKey, 0, KEY_READ, network.out()) != ERROR_SUCCESS) {
    return kBusOther;
  }
  const std::wstring name = AnsiToWide(adapterName);
  if (name.empty()) return kBusOther;
  RegistryKey connection;
  if (RegOpenKeyExW(network.get(), (name + L"\\Connection").c_str(), 0, KEY_READ, connection.out()) !=
      ERROR_SUCCESS) {
    return kBusOther;
  }
  wchar_t value[kPnpInstanceIdSize / sizeof(wchar_t)] = {};
  DWORD size = kPnpInstanceIdSize;
  if (RegQueryValueExW(connection.get(), L"PnpInstanceID", nullptr, nullptr, reinterpret_cast<LPBYTE>(value),
                       &size) != ERROR_SUCCESS ||
      size < kMinPnpInstanceIdSize || size > kPnpInstanceIdSize) {
    return kBusOther;
  }
  std::size_t length = 0;
  const std::size_t chars = size / sizeof(wchar_t);
  while (length < chars && value[length] != L'\0') ++length;
  return BusKindFromInstanceId(WideToUtf8(std::wstring(value, length)));
}

std::vector<AdapterEntry> ListIpHelperAdapters() {
  std::vector<AdapterEntry> adapters;
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size < sizeof(IP_ADAPTER_INFO) ||
      size > kMaxAdapterInfoSize) {
    return adapters;
  }
  std::vector<DWORD> buffer(size / sizeof(DWORD) + 1, 0);
  auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(first, &size) != NO_ERROR) return adapters;
  int count = 0;
  for (const IP_ADAPTER_INFO* adapter = first; adapter && count < kMaxAdapters; adapter = adapter->Next, ++count) {
    if (adapter->AddressLength != 6 || IsAllZero(adapter->Address, 6)) continue;
    const char* name = adapter->AdapterName;
    const std::size_t nameLength = strnlen(name, sizeof adapter->AdapterName);
    AdapterEntry entry;
    entry.address = FormatMacAddress(adapter->Address);
    entry.busKind = AdapterBusKind(std::string(name, nameLength));
    adapters.push_back(entry);
  }
  return adapters;
}

}  // namespace ferncrest
