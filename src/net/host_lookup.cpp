#include "net/host_lookup.h"

#include <winsock2.h>

#include <cstring>

#include "net/abandonable_call.h"

namespace ferncrest {
namespace {

struct Found {
  bool ok = false;
  uint32_t address = 0;
};

}  // namespace

bool SystemLookUp(const std::string& host, uint32_t& address) {
  const hostent* entry = gethostbyname(host.c_str());
  if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
      !entry->h_addr_list[0]) {
    return false;
  }
  std::memcpy(&address, entry->h_addr_list[0], sizeof(address));
  return true;
}

bool LookUpHost(const std::string& host, HANDLE cancel, uint32_t& address) {
  Found found;
  const bool finished = CallAbandonably<Found>(
      cancel,
      [host] {
        Found result;
        result.ok = SystemLookUp(host, result.address);
        return result;
      },
      found);
  if (!finished || !found.ok) return false;
  address = found.address;
  return true;
}

}  // namespace ferncrest
