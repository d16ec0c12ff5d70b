#include "pages/install_flags.h"

namespace ferncrest {

uint8_t IsFirstInstall = 1;
uint8_t IsReinstall = 0;

}  // namespace ferncrest
