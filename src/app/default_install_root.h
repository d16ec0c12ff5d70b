// The root under which the product folder is made when the installed
// product's folder is not used: the system's program folder when it has
// room, else the roomiest volume.
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

class ILoggerServer;

// Empty when no candidate has more than REQUIRED bytes free; that is then
// reported ("vInstallPathError", "最大磁盘空间不足").
std::wstring DefaultInstallRoot(ILoggerServer& logger, uint64_t required);

}  // namespace ferncrest
