// A logger that keeps every event the skin code sends, as one line each:
// the event name, then "name=value" for each property set since the last
// ClearProperties. It also notes any event that was not built the usual way
// (cleared first, then at most one property).
#pragma once
#include <string>
#include <vector>

#include "support/null_logger.h"

namespace ferncrest::testing {

class SkinRecordingLogger : public NullLogger {
 public:
  bool TrackEvent(const std::string& name) override {
    std::string line = name;
    for (const std::string& property : pending_) line += " " + property;
    if (!cleared_ || pending_.size() > 1) malformed_.push_back(line);
    events_.push_back(line);
    cleared_ = false;
    return true;
  }
  void ClearProperties() override {
    pending_.clear();
    cleared_ = true;
  }
  void SetIntProperty(const char* name, int value) override {
    pending_.push_back(std::string(name) + "=" + std::to_string(value));
  }
  void SetBoolProperty(const char* name, bool value) override {
    pending_.push_back(std::string(name) + (value ? "=true" : "=false"));
  }
  void SetStringProperty(const char* name, const char* value) override {
    pending_.push_back(std::string(name) + "=" + (value ? value : "(null)"));
  }

  const std::vector<std::string>& events() const { return events_; }
  const std::vector<std::string>& malformed() const { return malformed_; }
  void Forget() {
    events_.clear();
    malformed_.clear();
  }

 private:
  std::vector<std::string> pending_;
  bool cleared_ = false;
  std::vector<std::string> events_;
  std::vector<std::string> malformed_;
};

}  // namespace ferncrest::testing
