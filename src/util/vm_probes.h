// Tests for the two virtual machines whose guest interfaces can be probed from
// user mode. Outside such a machine each probe instruction raises a processor
// exception, which is caught and counts as "not this machine".
#pragma once

namespace ferncrest {

// Microsoft Virtual PC: its guest instruction 0F 3F 07 0B with EAX = 1 and
// EBX = 0 leaves EBX at 0; elsewhere it is an invalid instruction.
bool IsVirtualPc();

// VMware: its backdoor I/O port 0x5658, read with EAX = 0x564D5868 ("VMXh")
// and ECX = 10, puts 0x564D5868 into EBX; elsewhere the read is privileged.
bool IsVmware();

}  // namespace ferncrest
