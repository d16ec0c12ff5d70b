// The machine id: 32 lowercase hex digits of the MD5 of the machine GUID.
#pragma once

namespace ferncrest::kvt {

// Computed once per process; the text lives until the process ends. Empty
// when no GUID could be read or made.
const char* MachineId();

}  // namespace ferncrest::kvt
