#include "download/download_events.h"

#include "platform/event_catalogue.h"
#include "platform/logger_server.h"

namespace ferncrest {

void ReportDownloadError(ILoggerServer& logger, const char* type, const char* status) {
  logger.ClearProperties();
  logger.SetStringProperty(events::prop::kErrorType, type);
  logger.SetStringProperty(events::prop::kErrorStatus, status);
  logger.TrackEvent(events::kSoftDownloadError);
}

void ReportDownloadResult(ILoggerServer& logger, const char* status, int seconds) {
  logger.ClearProperties();
  logger.SetStringProperty(events::prop::kSoftDownloadStatus, status);
  logger.SetIntProperty(events::prop::kDownloadTime, seconds);
  logger.TrackEvent(events::kSoftDownloadResult);
}

UrlParts ParseDownloadUrl(const std::string& url, ILoggerServer& logger) {
  try {
    return ParseUrl(url);
  } catch (...) {
    ReportDownloadError(logger, events::download_error::kInfoThread, events::download_error::kInitialisation);
    throw "init url failed";
  }
}

}  // namespace ferncrest
