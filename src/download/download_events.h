// The analytics reports of the download and the address splitting that
// reports its own failure.
#pragma once
#include <string>

#include "net/core/url_parts.h"

namespace ferncrest {

class ILoggerServer;

// "vSoftDownloadError" with "error_type" TYPE and "error_status" STATUS.
void ReportDownloadError(ILoggerServer& logger, const char* type, const char* status);

// "pSoftDownloadResult" with "soft_download_status" STATUS and
// "download_time" SECONDS (-1 for a package taken from the cache).
void ReportDownloadResult(ILoggerServer& logger, const char* status, int seconds);

// ParseUrl for the download: an address it cannot split is reported
// ("初始化失败") and thrown as "init url failed".
UrlParts ParseDownloadUrl(const std::string& url, ILoggerServer& logger);

}  // namespace ferncrest
