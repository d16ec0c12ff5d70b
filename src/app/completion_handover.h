// The installation's last real work, on entering the finished page: the
// values the installed product reads on its first start go into the
// settings file, the welcome address carrying the installation's
// attribution is built, and the install result is reported.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ferncrest {

class ILoggerServer;
class InstallSettings;
class IServerInfo;

// Where the handover's values come from; System() gives the program's.
struct HandoverSources {
  InstallSettings* settings = nullptr;
  // The channel configuration; its values count only once its fetch has
  // ended with an answer (null: none).
  IServerInfo* channel = nullptr;
  std::function<std::string()> channelCode;
  std::function<std::string()> packageVersion;     // empty when none
  std::function<std::string()> mid;                // the logger service's machine id
  std::function<std::string()> machineIdentifier;  // hashed into "cam"; empty when none
  std::function<std::string(const std::string&)> md5Of;  // lower-case hexadecimal MD5 of bytes
  std::function<int64_t()> now;                    // seconds since 1970
  std::function<void(DWORD ms)> sleep;             // the pause between looks at a pending channel
  std::function<std::string()> packageBaseName;    // the installer's base name, from its module path
  std::string defaultWelcomeBase;                  // the product web site's welcome page

  static HandoverSources System();
};

struct Handover {
  std::wstring welcomeUrl;   // empty when no openable address could be built
  bool attribution = false;  // the channel asks for the attribution report and its answer is complete
};

// Writes "install", "end_timestamp", "is_sem", "cam", "channel_id", "mid",
// "app_id", "app_version", "advertising_account_name" and "session_id" (an
// empty value leaves its key as the file had it), builds the welcome address
// and reports "pSoftInstallResult". A channel fetch still running is waited
// for a little (at most 40 x 50 ms); an answer that is still missing then, or
// failed, counts as a channel without a welcome page of its own.
Handover WriteHandover(const HandoverSources& sources, ILoggerServer& logger);

}  // namespace ferncrest
