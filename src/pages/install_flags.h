// Process-wide facts about this installation that the reports carry
// ("is_first_install", "is_reinstall"). Set on the main thread at start-up
// and when the first page is chosen; read by the pages and the main window.
#pragma once
#include <cstdint>

namespace ferncrest {

// 1 unless the product's uninstall entry existed when the installer started.
extern uint8_t IsFirstInstall;
// 1 when the offered package is not newer than the installed product.
extern uint8_t IsReinstall;

}  // namespace ferncrest
