// The reports that frame every run: the start report, the quit report at the
// end of the entry point, and the crash callback through which Kvt.dll hands
// over a crash dump. Each goes through the logger service; when it is
// unloaded or shut down they send nothing.
#pragma once
#include <string>

#include "platform/logger_server.h"

namespace ferncrest {

// What the entry point knows at start-up.
struct StartFacts {
  bool isFirstInstall = false;
  std::string packageBaseName;  // UTF-8
  int downloadTime = 0;         // seconds between the installer file's creation and last write
  std::string parentAppName;    // UTF-8
};

// "pSoftInstall" with its properties, the launch record, the start record.
void SendStartReport(ILoggerServer& logger, const StartFacts& facts);
void SendStartReport(const StartFacts& facts);

// The quit record, then "vSoftQuit" with "软件退出". Once, at the end.
void SendQuitReport(ILoggerServer& logger);
void SendQuitReport();

// Registered with Kvt.dll at initialisation; called after a crash dump was
// written, on whatever thread the library chooses. Never throws, and never
// waits for ever: it waits at most CLoggerServer::kCrashLockWaitMs in all for
// the logger's locks, and the records it cannot have the locks for are not
// written (the library ends the process all the same). Nothing is written
// before the program's logger is made, after its Shutdown or once it is
// destroyed.
void __cdecl OnCrashDump(void* context, const wchar_t* dumpPath);
void ReportCrashDump(ILoggerServer& logger, const wchar_t* dumpPath);

}  // namespace ferncrest
