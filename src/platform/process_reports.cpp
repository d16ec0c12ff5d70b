#include "platform/process_reports.h"

#include <vector>

#include "platform/event_catalogue.h"
#include "util/text.h"

namespace ferncrest {

void SendStartReport(ILoggerServer& logger, const StartFacts& facts) {
  logger.ClearProperties();
  logger.SetBoolProperty(events::prop::kIsFirstInstall, facts.isFirstInstall);
  logger.SetStringProperty(events::prop::kSoftPackageName, facts.packageBaseName.c_str());
  logger.SetIntProperty(events::prop::kDownloadTime, facts.downloadTime);
  logger.SetStringProperty(events::prop::kParentAppName, facts.parentAppName.c_str());
  logger.SetStringProperty(events::prop::kInstallType, events::value::kInstallTypeInstaller);
  logger.TrackEvent(events::kSoftInstall);
  logger.ReportLaunch(events::status::kLaunchNumber, "", "", "");
  logger.ReportCrash(events::status::kCrashKindNumber, events::status::kStatusGroup, events::status::kStartCode,
                     facts.packageBaseName, "", {});
}

void SendStartReport(const StartFacts& facts) { SendStartReport(*CLoggerServer::GetInstance(), facts); }

void SendQuitReport(ILoggerServer& logger) {
  logger.ReportCrash(events::status::kCrashKindNumber, events::status::kStatusGroup, events::status::kQuitCode, "",
                     "", {});
  logger.ClearProperties();
  logger.SetStringProperty(events::prop::kEventName, events::value::kSoftwareExit);
  logger.TrackEvent(events::kSoftQuit);
}

void SendQuitReport() { SendQuitReport(*CLoggerServer::GetInstance()); }

void ReportCrashDump(ILoggerServer& logger, const wchar_t* dumpPath) {
  try {
    std::vector<std::string> files;
    files.push_back(WideToAnsi(dumpPath ? std::wstring(dumpPath) : std::wstring()));
    logger.ReportCrash(events::status::kCrashDumpNumber, events::status::kStatusGroup, events::status::kDumpCode,
                       "", "", files);
    logger.ReportCrash(events::status::kCrashKindNumber, events::status::kStatusGroup, events::status::kQuitCode,
                       "", "", {});
    logger.ClearProperties();
    logger.TrackEvent(events::kSoftDump);
    logger.ClearProperties();
    logger.SetStringProperty(events::prop::kEventName, events::value::kSoftwareCrash);
    logger.TrackEvent(events::kSoftQuit);
  } catch (...) {
    // Nothing may leave the crash callback.
  }
}

void __cdecl OnCrashDump(void*, const wchar_t* dumpPath) {
  try {
    // Not GetInstance: a crash while the instance is being made (or after it
    // was destroyed at the end) has nothing to report through.
    CLoggerServer* logger = CLoggerServer::MadeInstance();
    if (!logger) return;
    logger->BeginCrashReport(CLoggerServer::kCrashLockWaitMs);
    ReportCrashDump(*logger, dumpPath);
  } catch (...) {
    // Nothing may leave the crash callback.
  }
}

}  // namespace ferncrest
