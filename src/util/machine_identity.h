// The machine identifier: the hardware address of one network adapter, with a
// fixed preference for physical adapters on the PCI bus. Computed once per
// process; callers hash it before it leaves the machine.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "util/core/adapter_entry.h"
#include "util/xmutex.h"

namespace ferncrest {

// Where the candidates and the virtual-machine tests come from; the defaults
// are the real ones (vm_probes.h, network_adapters.h).
struct MachineIdentitySources {
  std::function<bool()> isVirtualPc;
  std::function<bool()> isVmware;
  std::function<std::vector<AdapterEntry>()> listDevices;
  std::function<std::vector<AdapterEntry>()> listAdapters;

  static MachineIdentitySources System();
};

// One computation of the identifier: inside Virtual PC or VMware the device
// list is not consulted (the VMware test only runs when the Virtual PC test is
// negative). Exceptions from the sources propagate.
std::string ComputeMachineIdentifier(const MachineIdentitySources& sources);

// The identifier computed on the first call and kept. The first call marks it
// computed before the work, so a failure is not retried: any exception leaves
// the text empty for good.
class MachineIdentity {
 public:
  explicit MachineIdentity(MachineIdentitySources sources);
  MachineIdentity(const MachineIdentity&) = delete;
  MachineIdentity& operator=(const MachineIdentity&) = delete;

  std::string Get();

 private:
  MachineIdentitySources sources_;
  CXMutex lock_;  // a caller on another thread waits for the first computation
  bool computed_ = false;
  std::string text_;
};

// The process-wide identifier from the system sources, for example
// "00-1A-2B-3C-4D-5E"; empty when the machine has no usable adapter.
std::string GetMachineIdentifier();

}  // namespace ferncrest
