// An analytics logger for the download suites that keeps every event with its
// properties. Properties are kept per thread, as the real logger keeps them,
// since the query and both workers report at the same time.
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
};

class RecordingLogger : public NullLogger {
 public:
  RecordingLogger() { InitializeCriticalSection(&lock_); }
  ~RecordingLogger() { DeleteCriticalSection(&lock_); }

  void ClearProperties() override {
    Guard guard(lock_);
    pending_[GetCurrentThreadId()] = RecordedEvent();
  }
  void SetStringProperty(const char* name, const char* value) override {
    Guard guard(lock_);
    pending_[GetCurrentThreadId()].strings[name] = value;
  }
  void SetIntProperty(const char* name, int value) override {
    Guard guard(lock_);
    pending_[GetCurrentThreadId()].ints[name] = value;
  }
  bool TrackEvent(const std::string& name) override {
    Guard guard(lock_);
    RecordedEvent event = pending_[GetCurrentThreadId()];
    event.name = name;
    events_.push_back(event);
    return true;
  }

  std::vector<RecordedEvent> Events() {
    Guard guard(lock_);
    return events_;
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

 private:
  struct Guard {
    explicit Guard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Guard() { LeaveCriticalSection(&section_); }
    CRITICAL_SECTION& section_;
  };
  CRITICAL_SECTION lock_;
  std::map<DWORD, RecordedEvent> pending_;
  std::vector<RecordedEvent> events_;
};

}  // namespace ferncrest::testing
