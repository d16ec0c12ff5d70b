// An analytics logger for the test suites that keeps every event with its
// properties and every action record, in the order they came. Properties are
// kept per thread, as the real logger keeps them (the download query and its
// workers report at the same time). Header-only, like the null logger.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/null_logger.h"

namespace ferncrest::testing {

struct RecordedEvent {
  std::string name;
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  std::map<std::string, bool> bools;
  // "name=value" per property in the order they were set.
  std::vector<std::string> properties;
  // Built the usual way: cleared first, then at most one property.
  bool wellFormed = true;
};

class RecordingLogger : public NullLogger {
 public:
  // What the network suites call an event.
  using Event = RecordedEvent;

  RecordingLogger() { InitializeCriticalSection(&lock_); }
  ~RecordingLogger() { DeleteCriticalSection(&lock_); }

  void ClearProperties() override {
    Guard guard(lock_);
    Pending& pending = pending_[GetCurrentThreadId()];
    pending = Pending();
    pending.cleared = true;
  }
  void SetStringProperty(const char* name, const char* value) override {
    Guard guard(lock_);
    Pending& pending = pending_[GetCurrentThreadId()];
    pending.event.strings[name] = value ? value : "(null)";
    pending.event.properties.push_back(std::string(name) + "=" + (value ? value : "(null)"));
  }
  void SetIntProperty(const char* name, int value) override {
    Guard guard(lock_);
    Pending& pending = pending_[GetCurrentThreadId()];
    pending.event.ints[name] = value;
    pending.event.properties.push_back(std::string(name) + "=" + std::to_string(value));
  }
  void SetBoolProperty(const char* name, bool value) override {
    Guard guard(lock_);
    Pending& pending = pending_[GetCurrentThreadId()];
    pending.event.bools[name] = value;
    pending.event.properties.push_back(std::string(name) + (value ? "=true" : "=false"));
  }
  bool TrackEvent(const std::string& name) override {
    Guard guard(lock_);
    Pending& pending = pending_[GetCurrentThreadId()];
    RecordedEvent event = pending.event;
    event.name = name;
    event.wellFormed = pending.cleared && event.properties.size() <= 1;
    events_.push_back(event);
    lines_.push_back(Line(event));
    pending.cleared = false;
    return true;
  }
  bool ReportAction(const std::string& window, const std::string& action, const std::string& extra) override {
    Guard guard(lock_);
    lines_.push_back("action " + window + " " + action + (extra.empty() ? "" : " " + extra));
    return true;
  }
  std::string GetMid() override { return mid; }

  std::vector<RecordedEvent> Events() {
    Guard guard(lock_);
    return events_;
  }
  // Events and action records in order, one line each: "NAME k=v ..." in the
  // order the properties were set, "action WINDOW ACTION [EXTRA]".
  std::vector<std::string> Lines() {
    Guard guard(lock_);
    return lines_;
  }
  // The events' lines only.
  std::vector<std::string> EventLines() {
    Guard guard(lock_);
    std::vector<std::string> lines;
    for (const RecordedEvent& event : events_) lines.push_back(Line(event));
    return lines;
  }
  // The lines of events not built the usual way.
  std::vector<std::string> Malformed() {
    Guard guard(lock_);
    std::vector<std::string> lines;
    for (const RecordedEvent& event : events_) {
      if (!event.wellFormed) lines.push_back(Line(event));
    }
    return lines;
  }
  void Forget() {
    Guard guard(lock_);
    events_.clear();
    lines_.clear();
  }
  // (error_type, error_status) of every "vSoftDownloadError", in order.
  std::vector<std::pair<std::string, std::string>> DownloadErrors() {
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<RecordedEvent> events = Events();
    for (RecordedEvent& event : events) {
      if (event.name == "vSoftDownloadError") {
        errors.emplace_back(event.strings["error_type"], event.strings["error_status"]);
      }
    }
    return errors;
  }

  std::string mid;  // what GetMid answers

 private:
  struct Guard {
    explicit Guard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Guard() { LeaveCriticalSection(&section_); }
    CRITICAL_SECTION& section_;
  };
  struct Pending {
    RecordedEvent event;
    bool cleared = false;
  };
  static std::string Line(const RecordedEvent& event) {
    std::string line = event.name;
    for (const std::string& property : event.properties) line += " " + property;
    return line;
  }

  CRITICAL_SECTION lock_;
  std::map<DWORD, Pending> pending_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> lines_;
};

}  // namespace ferncrest::testing
