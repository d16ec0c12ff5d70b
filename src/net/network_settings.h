// NetworkSettings: the process-wide record of what the network clients
// learned (the proxy and the resolver that worked), the display scale
// factors and the channel code. The process context creates it before
// anything else and destroys it after everything else; clients reach it
// through Instance().
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "net/core/proxy_list.h"
#include "util/xmutex.h"

namespace ferncrest {

class ILoggerServer;

// 0 the system resolver, 1 the own UDP resolver asking resolverServer.
using ResolverMode = int;
constexpr ResolverMode kResolverSystem = 0;
constexpr ResolverMode kResolverOwn = 1;

class NetworkSettings {
 public:
  // Makes the one record; while one exists, returns it. REPORTER receives
  // the "vNetworkCheck" events; null means CLoggerServer::GetInstance() at
  // the time of the report.
  static NetworkSettings* Create(ILoggerServer* reporter = nullptr);
  // Deletes the record; no client may run any more.
  static void Destroy();
  // The record, or null before Create and after Destroy.
  static NetworkSettings* Instance();

  NetworkSettings(const NetworkSettings&) = delete;
  NetworkSettings& operator=(const NetworkSettings&) = delete;

  // Written by the window code only; not guarded.
  double UiScale = 1.0;
  double DpiFactor = 1.0;

  // Guarded by lock.
  ProxyType proxyType = kProxyDirect;
  std::string proxyHost;
  int proxyPort = 0;
  ResolverMode resolverMode = kResolverSystem;
  std::string resolverServer;
  std::string channelCode;
  // Whether the first store of each kind of choice was reported already
  // (the record lives as long as the process, so: once per process).
  bool proxyReported = false;
  bool resolverReported = false;

  CXMutex lock;

  ILoggerServer& Reporter();

 private:
  explicit NetworkSettings(ILoggerServer* reporter) : reporter_(reporter) {}
  ~NetworkSettings() = default;

  ILoggerServer* reporter_;
};

// Owns the record for a scope: the process context and tests use it.
class NetworkSettingsScope {
 public:
  explicit NetworkSettingsScope(ILoggerServer* reporter = nullptr) { NetworkSettings::Create(reporter); }
  ~NetworkSettingsScope() { NetworkSettings::Destroy(); }
  NetworkSettingsScope(const NetworkSettingsScope&) = delete;
  NetworkSettingsScope& operator=(const NetworkSettingsScope&) = delete;
};

// The current proxy choice, read under the lock (direct when there is no
// record).
ProxyChoice LoadProxySettings();
// The current resolver choice, read under the lock (the system resolver when
// there is no record).
void LoadResolverSettings(ResolverMode& mode, std::string& server);

// Store a choice that worked, so that later clients start with it. The first
// store of each kind in the record's life reports "vNetworkCheck". Without a
// record they do nothing.
void SaveProxySettings(const ProxyChoice& choice);
void SaveResolverSettings(ResolverMode mode, const std::string& server);

// A copy of the channel code taken under the lock (empty without a record).
void GetChannelCode(std::string& out);
// Stores the channel code under the lock (nothing without a record).
void SetChannelCode(const std::string& code);

}  // namespace ferncrest
