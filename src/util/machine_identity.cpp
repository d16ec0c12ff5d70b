#include "util/machine_identity.h"

#include <exception>
#include <utility>

#include "util/network_adapters.h"
#include "util/vm_probes.h"

namespace ferncrest {

MachineIdentitySources MachineIdentitySources::System() {
  MachineIdentitySources sources;
  sources.isVirtualPc = IsVirtualPc;
  sources.isVmware = IsVmware;
  sources.listDevices = ListNdisDevices;
  sources.listAdapters = ListIpHelperAdapters;
  return sources;
}

std::string ComputeMachineIdentifier(const MachineIdentitySources& sources) {
  // Inside Virtual PC or VMware only the adapter list counts.
  const bool virtualMachine = sources.isVirtualPc() || sources.isVmware();
  std::vector<AdapterEntry> devices;
  if (!virtualMachine) devices = sources.listDevices();
  const std::vector<AdapterEntry> adapters = sources.listAdapters();
  return SelectMachineIdentifier(devices, adapters);
}

MachineIdentity::MachineIdentity(MachineIdentitySources sources) : sources_(std::move(sources)) {}

std::string MachineIdentity::Get() {
  CXMutexGuard guard(lock_);
  if (!computed_) {
    computed_ = true;
    try {
      text_ = ComputeMachineIdentifier(sources_);
    } catch (...) {
      // The identifier is a nicety for reports; without it they carry "".
    }
  }
  return text_;
}

std::string GetMachineIdentifier() {
  static MachineIdentity identity(MachineIdentitySources::System());
  return identity.Get();
}

}  // namespace ferncrest
