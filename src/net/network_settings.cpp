#include "net/network_settings.h"

#include <atomic>

#include "platform/event_catalogue.h"
#include "platform/logger_server.h"

namespace ferncrest {

namespace {

std::atomic<NetworkSettings*> g_settings{nullptr};

}  // namespace

NetworkSettings* NetworkSettings::Create(ILoggerServer* reporter) {
  NetworkSettings* existing = g_settings.load();
  if (existing) return existing;
  NetworkSettings* made = new NetworkSettings(reporter);
  if (!g_settings.compare_exchange_strong(existing, made)) {
    delete made;
    return existing;
  }
  return made;
}

void NetworkSettings::Destroy() { delete g_settings.exchange(nullptr); }

NetworkSettings* NetworkSettings::Instance() { return g_settings.load(); }

ILoggerServer& NetworkSettings::Reporter() {
  if (reporter_) return *reporter_;
  return *CLoggerServer::GetInstance();
}

ProxyChoice LoadProxySettings() {
  ProxyChoice choice;
  NetworkSettings* settings = NetworkSettings::Instance();
  if (!settings) return choice;
  CXMutexGuard guard(settings->lock);
  choice.type = settings->proxyType;
  choice.host = settings->proxyHost;
  choice.port = static_cast<uint16_t>(settings->proxyPort);
  return choice;
}

void LoadResolverSettings(ResolverMode& mode, std::string& server) {
  mode = kResolverSystem;
  server.clear();
  NetworkSettings* settings = NetworkSettings::Instance();
  if (!settings) return;
  CXMutexGuard guard(settings->lock);
  mode = settings->resolverMode;
  server = settings->resolverServer;
}

// Both stores report while they hold the record's lock: the logger's lock is
// only ever taken inside this one, never the other way round.
void SaveProxySettings(const ProxyChoice& choice) {
  NetworkSettings* settings = NetworkSettings::Instance();
  if (!settings) return;
  CXMutexGuard guard(settings->lock);
  if (!settings->proxyReported) {
    ILoggerServer& logger = settings->Reporter();
    logger.ClearProperties();
    logger.SetStringProperty(events::prop::kNetworkType, events::value::kNetworkProxy);
    logger.SetIntProperty(events::prop::kConnType, choice.type);
    logger.SetStringProperty(events::prop::kHostName, choice.host.c_str());
    logger.TrackEvent(events::kNetworkCheck);
    settings->proxyReported = true;
  }
  settings->proxyType = choice.type;
  settings->proxyHost = choice.host;
  settings->proxyPort = choice.port;
}

void SaveResolverSettings(ResolverMode mode, const std::string& server) {
  NetworkSettings* settings = NetworkSettings::Instance();
  if (!settings) return;
  CXMutexGuard guard(settings->lock);
  if (!settings->resolverReported) {
    ILoggerServer& logger = settings->Reporter();
    logger.ClearProperties();
    logger.SetStringProperty(events::prop::kNetworkType, events::value::kNetworkDns);
    logger.SetIntProperty(events::prop::kConnType, mode);
    logger.SetStringProperty(events::prop::kHostName, server.c_str());
    logger.TrackEvent(events::kNetworkCheck);
    settings->resolverReported = true;
  }
  settings->resolverMode = mode;
  settings->resolverServer = server;
}

void GetChannelCode(std::string& out) {
  out.clear();
  NetworkSettings* settings = NetworkSettings::Instance();
  if (!settings) return;
  CXMutexGuard guard(settings->lock);
  out = settings->channelCode;
}

void SetChannelCode(const std::string& code) {
  NetworkSettings* settings = NetworkSettings::Instance();
  if (!settings) return;
  CXMutexGuard guard(settings->lock);
  settings->channelCode = code;
}

}  // namespace ferncrest
