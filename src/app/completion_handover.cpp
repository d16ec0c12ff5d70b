#include "app/completion_handover.h"

#include "app/core/start_values.h"
#include "download/install_settings.h"
#include "net/network_settings.h"
#include "pages/install_flags.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "service/gateway_request.h"
#include "service/pkg_info.h"
#include "service/server_info.h"
#include "settings.h"
#include "system/core/welcome_address.h"
#include "util/core/text_ops.h"
#include "util/core/utf8.h"
#include "util/machine_identity.h"
#include "util/md5.h"
#include "util/path.h"

namespace ferncrest {

namespace {

constexpr char kAppId[] = "56426726";
constexpr char kWelcomePage[] = "/datarecovery-welcome";
// A channel answer still on its way is waited for at most this many times
// this long, as the package answer is at start-up.
constexpr int kChannelWaits = 40;
constexpr DWORD kChannelWaitMs = 50;

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// What the handover takes of the channel configuration, copied at once: the
// record's texts belong to the fetch.
struct ChannelValues {
  std::string welcomeBase;
  std::string account;
  bool attribution = false;
};

ChannelValues ReadChannel(const HandoverSources& sources) {
  ChannelValues values;
  IServerInfo* channel = sources.channel;
  if (!channel) return values;
  for (int i = 0; i < kChannelWaits && channel->GetStatus() == kFetchPending; ++i) {
    if (sources.sleep) sources.sleep(kChannelWaitMs);
  }
  if (channel->GetStatus() != kFetchReady) return values;
  values.welcomeBase = Text(channel->GetWelcomeUrl());
  values.account = Text(channel->GetAdvertisingAccountName());
  values.attribution = channel->GetWrenlyOcpc();
  // A base that is not even text cannot be opened; it counts as none.
  if (Utf8ToWide(values.welcomeBase).empty()) values.welcomeBase.clear();
  return values;
}

std::string Call(const std::function<std::string()>& source) { return source ? source() : std::string(); }

void ReportInstallResult(ILoggerServer& logger, const std::string& baseName) {
  logger.ClearProperties();
  logger.SetBoolProperty(events::prop::kIsFirstInstall, IsFirstInstall != 0);
  logger.SetBoolProperty(events::prop::kIsReinstall, IsReinstall != 0);
  logger.SetStringProperty(events::prop::kInstallStatus, events::value::kInstallSucceeded);
  logger.SetStringProperty(events::prop::kSoftPackageName, baseName.c_str());
  logger.SetStringProperty(events::prop::kInstallType, events::value::kInstallTypeInstaller);
  logger.TrackEvent(events::kSoftInstallResult);
}

}  // namespace

HandoverSources HandoverSources::System() {
  HandoverSources sources;
  sources.settings = &InstallSettings::GetInstance();
  sources.channel = CServerInfo::GetInstance();
  sources.channelCode = [] {
    std::string code;
    GetChannelCode(code);
    return code;
  };
  sources.packageVersion = [] {
    IPkgInfo* package = CPkgInfo::GetInstance();
    return package ? Text(package->GetVersionCode()) : std::string();
  };
  sources.mid = [] {
    CLoggerServer* logger = CLoggerServer::GetInstance();
    return logger ? logger->GetMid() : std::string();
  };
  sources.machineIdentifier = [] { return GetMachineIdentifier(); };
  sources.md5Of = [](const std::string& bytes) { return Md5OfBuffer(bytes); };
  sources.now = [] { return UnixTimeNow(); };
  sources.sleep = [](DWORD ms) { Sleep(ms); };
  sources.packageBaseName = [] { return InstallerBaseName(WideToUtf8(OwnModulePath())); };
  sources.defaultWelcomeBase = std::string(settings::kWebsiteUrl) + kWelcomePage;
  return sources;
}

Handover WriteHandover(const HandoverSources& sources, ILoggerServer& logger) {
  InstallSettings& settings = *sources.settings;
  settings.SetInstall();
  settings.SetEndTimestamp(FormatInt64Wide(sources.now()));

  WelcomeInputs inputs;
  inputs.channel = Call(sources.channelCode);
  const ChannelValues channel = ReadChannel(sources);
  inputs.configuredBase = channel.welcomeBase;
  inputs.defaultBase = sources.defaultWelcomeBase;
  inputs.mid = Call(sources.mid);
  const std::string identifier = Call(sources.machineIdentifier);
  inputs.cam = identifier.empty() ? std::string() : sources.md5Of(identifier);
  inputs.version = Call(sources.packageVersion);
  inputs.account = channel.account;
  // Read again here: the address carries the moment it was made.
  inputs.timeStamp = sources.now();
  const WelcomeAddress address = BuildWelcomeAddress(inputs, sources.md5Of);

  settings.SetIsSem(address.configured);
  settings.SetCam(Utf8ToWide(inputs.cam));
  settings.SetChannelId(Utf8ToWide(inputs.channel));
  settings.SetMid(Utf8ToWide(inputs.mid));
  settings.SetAppId(Utf8ToWide(kAppId));
  settings.SetAppVersion(Utf8ToWide(inputs.version));
  settings.SetAdvertisingAccountName(Utf8ToWide(inputs.account));
  if (!address.url.empty()) settings.SetSessionId(Utf8ToWide(address.sessionId));

  ReportInstallResult(logger, Call(sources.packageBaseName));

  Handover handover;
  handover.welcomeUrl = Utf8ToWide(address.url);
  handover.attribution = channel.attribution;
  return handover;
}

}  // namespace ferncrest
