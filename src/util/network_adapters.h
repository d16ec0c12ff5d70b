// The two sources of machine-identifier candidates: network adapters listed by
// the device installation interface (with their permanent hardware address
// read from the NDIS driver), and adapters listed by the IP Helper.
#pragma once
#include <string>
#include <vector>

#include "util/core/adapter_entry.h"

namespace ferncrest {

// Present physical NDIS LAN adapters (those with location paths), at most 255,
// in the order the device set lists them; the bus comes from the device
// instance id. Empty when the device set cannot be read.
std::vector<AdapterEntry> ListNdisDevices();

// The hardware address of the NDIS adapter opened by DEVICE_PATH (a device
// interface path, or "\\.\" and the adapter name): the permanent address, or
// the current one where the permanent one cannot be read or is all zero.
// False when the adapter does not open or neither query gives an address.
bool ReadNdisAdapterAddress(const std::wstring& devicePath, std::string& address);

// Adapters from GetAdaptersInfo with a six-byte address that is not all zero,
// in the order it returns them; the bus of each from AdapterBusKind. Empty on
// any failure.
std::vector<AdapterEntry> ListIpHelperAdapters();

// The bus of the adapter named ADAPTER_NAME (as GetAdaptersInfo names it)
// according to the "PnpInstanceID" of its network connection entry; kBusOther
// when the entry or value is missing or shorter than 7 bytes.
int AdapterBusKind(const std::string& adapterName);

}  // namespace ferncrest
