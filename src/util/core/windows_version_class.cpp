#include "util/core/windows_version_class.h"

namespace ferncrest {

int WindowsVersionClassFor(uint32_t major, uint32_t minor, uint32_t servicePackMajor, uint32_t trueMajor) {
  if (major == 5) return minor == 1 ? kWindowsXp : kWindowsOther;
  if (major != 6) return kWindowsOther;
  switch (minor) {
    case 0:
      return kWindowsVista;
    case 1:
      return servicePackMajor >= 1 ? kWindows7Sp1 : kWindows7;
    default:
      return trueMajor == 10 ? kWindows10 : kWindows8;
  }
}

}  // namespace ferncrest
