// A logger that sends nothing: keeps the platform library out of a test
// process (the network record reports its first choices to the logger).
// Header-only, so fixture programs can use it too.
#pragma once
#include <string>
#include <vector>

#include "platform/logger_server.h"

namespace ferncrest::testing {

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
