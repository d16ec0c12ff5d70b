#include "util/machine_identity.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/vm_probes.h"

namespace ferncrest {
namespace {

const AdapterEntry kWiredPci{"00-11-22-33-44-01", kBusPci};
const AdapterEntry kWirelessUsb{"00-11-22-33-44-02", kBusUsb};
const AdapterEntry kOtherPci{"00-11-22-33-44-03", kBusPci};
const AdapterEntry kZeroPci{"00-00-00-00-00-00", kBusPci};

// Fake sources that count how often each is asked.
struct FakeSources {
  bool virtualPc = false;
  bool vmware = false;
  std::vector<AdapterEntry> devices;
  std::vector<AdapterEntry> adapters;
  int virtualPcCalls = 0, vmwareCalls = 0, deviceCalls = 0, adapterCalls = 0;

  MachineIdentitySources Bind() {
    MachineIdentitySources sources;
    sources.isVirtualPc = [this] { ++virtualPcCalls; return virtualPc; };
    sources.isVmware = [this] { ++vmwareCalls; return vmware; };
    sources.listDevices = [this] { ++deviceCalls; return devices; };
    sources.listAdapters = [this] { ++adapterCalls; return adapters; };
    return sources;
  }
};

TEST(ComputeMachineIdentifier, ChoosesByBusAndSkipsTheDeviceListInsideVirtualMachines) {
  const struct {
    const char* what;
    bool virtualPc, vmware;
    std::vector<AdapterEntry> devices, adapters;
    const char* expected;
    int vmwareCalls, deviceCalls;
  } cases[] = {
      {"PCI adapter in the adapter list beats USB device", false, false, {kWirelessUsb}, {kWiredPci},
       "00-11-22-33-44-01", 1, 1},
      {"PCI device beats USB adapter", false, false, {kWiredPci}, {kWirelessUsb}, "00-11-22-33-44-01", 1, 1},
      {"equal kinds: the device list wins", false, false, {kOtherPci}, {kWiredPci}, "00-11-22-33-44-03", 1, 1},
      {"inside VMware only the adapter list counts", false, true, {kOtherPci}, {kWirelessUsb, kWiredPci},
       "00-11-22-33-44-01", 1, 0},
      {"inside Virtual PC VMware is not probed", true, false, {kOtherPci}, {kWirelessUsb},
       "00-11-22-33-44-02", 0, 0},
      {"an all-zero address is never chosen", false, false, {kZeroPci}, {kZeroPci, kWirelessUsb},
       "00-11-22-33-44-02", 1, 1},
      {"no adapter at all", false, false, {}, {}, "", 1, 1},
  };
  for (const auto& c : cases) {
    FakeSources fake;
    fake.virtualPc = c.virtualPc;
    fake.vmware = c.vmware;
    fake.devices = c.devices;
    fake.adapters = c.adapters;
    EXPECT_EQ(ComputeMachineIdentifier(fake.Bind()), c.expected) << c.what;
    EXPECT_EQ(fake.virtualPcCalls, 1) << c.what;
    EXPECT_EQ(fake.vmwareCalls, c.vmwareCalls) << c.what;
    EXPECT_EQ(fake.deviceCalls, c.deviceCalls) << c.what;
    EXPECT_EQ(fake.adapterCalls, 1) << c.what;
  }
}

TEST(MachineIdentity, SecondCallReturnsTheSameTextWithoutAskingAgain) {
  FakeSources fake;
  fake.devices = {kWiredPci};
  MachineIdentity identity(fake.Bind());
  EXPECT_EQ(identity.Get(), "00-11-22-33-44-01");
  fake.devices = {kOtherPci};
  EXPECT_EQ(identity.Get(), "00-11-22-33-44-01");
  EXPECT_EQ(fake.virtualPcCalls, 1);
  EXPECT_EQ(fake.deviceCalls, 1);
  EXPECT_EQ(fake.adapterCalls, 1);
}

TEST(MachineIdentity, FailureGivesAnEmptyTextAndIsNotRetried) {
  FakeSources fake;
  fake.adapters = {kWiredPci};
  MachineIdentitySources sources = fake.Bind();
  int throws = 0;
  sources.listDevices = [&throws]() -> std::vector<AdapterEntry> {
    ++throws;
    throw std::runtime_error("device list failed");
  };
  MachineIdentity identity(sources);
  EXPECT_EQ(identity.Get(), "");
  EXPECT_EQ(identity.Get(), "");
  EXPECT_EQ(throws, 1);
  EXPECT_EQ(fake.adapterCalls, 0);
}

TEST(MachineIdentity, EmptyResultIsKeptToo) {
  FakeSources fake;
  MachineIdentity identity(fake.Bind());
  EXPECT_EQ(identity.Get(), "");
  fake.adapters = {kWiredPci};
  EXPECT_EQ(identity.Get(), "");
  EXPECT_EQ(fake.adapterCalls, 1);
}

// The test machines are virtual, though neither Virtual PC nor VMware, so the
// real probes are only shown to come back (their faults recovered) and agree
// with themselves.
TEST(VmProbes, ReturnWithoutCrashing) {
  const bool virtualPc = IsVirtualPc();
  const bool vmware = IsVmware();
  EXPECT_EQ(IsVirtualPc(), virtualPc);
  EXPECT_EQ(IsVmware(), vmware);
}

constexpr ULONG_PTR kForeignTag = 0x46524E43;
volatile LONG foreignSeen = 0;

// Registered last: sees only what every earlier handler passed on.
LONG CALLBACK CatchForeignFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode == STATUS_ILLEGAL_INSTRUCTION && record->NumberParameters == 1 &&
      record->ExceptionInformation[0] == kForeignTag) {
    InterlockedIncrement(&foreignSeen);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI ProbeRepeatedly(void*) {
  for (int i = 0; i < 300; ++i) {
    IsVirtualPc();
    IsVmware();
  }
  return 0;
}

TEST(VmProbes, LeaveOtherThreadsExceptionsAlone) {
  PVOID handler = AddVectoredExceptionHandler(0, CatchForeignFault);
  ASSERT_NE(handler, nullptr);
  foreignSeen = 0;
  HANDLE prober = CreateThread(nullptr, 0, ProbeRepeatedly, nullptr, 0, nullptr);
  ASSERT_NE(prober, nullptr);
  LONG raised = 0;
  const DWORD start = GetTickCount();
  // Illegal-instruction faults of our own, raised while the probes run.
  while (raised < 20000 && GetTickCount() - start < 10000) {
    const ULONG_PTR tag = kForeignTag;
    RaiseException(STATUS_ILLEGAL_INSTRUCTION, 0, 1, &tag);
    ++raised;
    if (WaitForSingleObject(prober, 0) == WAIT_OBJECT_0) break;
  }
  EXPECT_EQ(WaitForSingleObject(prober, 30000), WAIT_OBJECT_0);
  CloseHandle(prober);
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(foreignSeen, raised);
}

// In the test network the only adapter with an address is the dummy one.
TEST(GetMachineIdentifier, IsTheDummyAdapterAndStable) {
  const std::string first = GetMachineIdentifier();
  EXPECT_EQ(GetMachineIdentifier(), first);
  const char* dummy = std::getenv("FERNCREST_DUMMY_MAC");
  if (!dummy) GTEST_SKIP() << "no dummy adapter in this network";
  EXPECT_EQ(first, dummy);
}

}  // namespace
}  // namespace ferncrest
