// A logger that sends nothing: for the tools that draw or fetch without
// reporting, and for tests, so the platform library stays out of their
// process (whatever it records but cannot send waits in its outbox for the
// next program that loads it). Header-only.
#pragma once
#include <string>
#include <vector>

#include "platform/logger_server.h"

namespace ferncrest {

class NullLogger : public ILoggerServer {
 public:
  bool ReportAction(const std::string&, const std::string&, const std::string&) override { return true; }
  bool ReportCrash(int, const std::string&, const std::string&, const std::string&, const std::string&,
                   std::vector<std::string>) override {
    return true;
  }
  bool TrackEvent(const std::string&) override { return true; }
  void ClearProperties() override {}
  void SetIntProperty(const char*, int) override {}
  void SetBoolProperty(const char*, bool) override {}
  void SetStringProperty(const char*, const char*) override {}
  bool ReportLaunch(int, const std::string&, const std::string&, const std::string&) override { return true; }
  std::string BuildRequestData(int, const std::string& data) override { return data; }
  std::string DecryptResponse(const std::string& data) override { return data; }
  std::string GetMid() override { return std::string(); }
  std::string GetMidEx(int) override { return std::string(); }
  bool Reinitialize() override { return true; }
  bool Shutdown() override { return true; }
  bool OpenUrl(const char*) override { return true; }
  int CallExtension(const std::string&, const std::string&, int, int, int) override { return 0; }
};

}  // namespace ferncrest::testing
