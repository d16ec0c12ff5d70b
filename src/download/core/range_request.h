// The request a download worker sends for the bytes still missing of its range.
#pragma once
#include <cstdint>
#include <string>

namespace ferncrest {

// "GET path HTTP/1.1", "Host:host" (no blank, no port), "Accept:*/*",
// "Range:bytes=FIRST-LAST", the worker's User-Agent, "Connection:close", an
// empty line; every line ends with CR LF.
std::string BuildRangeRequest(const std::string& host, const std::string& path, int64_t first, int64_t last);

}  // namespace ferncrest
