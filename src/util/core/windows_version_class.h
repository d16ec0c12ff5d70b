// The coarse Windows generation that picks code paths elsewhere (class 0
// selects the Windows XP ways). Portable: the caller supplies the numbers.
#pragma once
#include <cstdint>

namespace ferncrest {

enum WindowsVersionClass : int {
  kWindowsXp = 0,
  kWindowsVista = 1,
  kWindows7 = 2,
  kWindows7Sp1 = 3,
  kWindows8 = 4,  // 8 and 8.1
  kWindows10 = 5,  // 10 and 11
  kWindowsOther = 6,
};

// MAJOR and MINOR as GetVersionExW reports them (6.2 for every newer Windows
// to a program without a compatibility manifest entry), SERVICE_PACK_MAJOR
// from the same call, TRUE_MAJOR the real major version from ntdll (only
// looked at for 6.2 and later; 0 when unknown).
int WindowsVersionClassFor(uint32_t major, uint32_t minor, uint32_t servicePackMajor, uint32_t trueMajor);

}  // namespace ferncrest
