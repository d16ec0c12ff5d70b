// Name look-ups with the system's resolver (gethostbyname), which may wait for
// the system's name servers for many seconds and cannot be interrupted.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest {

// The first IPv4 address (network order) the system's resolver gives for HOST,
// copied on the thread that asked (the resolver's record belongs to it); false
// when there is none. Never throws.
bool SystemLookUp(const std::string& host, uint32_t& address);

// SystemLookUp that a stopping thread can leave behind: with a CANCEL event it
// runs on a helper thread (abandonable_call.h), and a set event gives false at
// once.
bool LookUpHost(const std::string& host, HANDLE cancel, uint32_t& address);

}  // namespace ferncrest
