// Shared by the logger suites: a logger on the real Kvt.dll from this test
// program's own resource, unpacked into a scratch folder, reporting to the
// stand-in collector; and readers for what the collector received.
#pragma once
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/logger_server.h"
#include "support/analytics_collector.h"
#include "support/test_support.h"

namespace ferncrest::testing {

// The place the suite's loggers load from: one cache folder for the whole
// process, a fresh run folder per logger (each loads its own copy from there).
KvtLibraryPlace SuitePlace(const ScratchDir& runFolder);
LoggerIdentity CollectorIdentity();

// A field of a collected record: its int, or its text ("" when absent).
int IntField(const Json::Value& record, int number);
std::string TextField(const Json::Value& record, int number);
std::vector<int> FieldNumbers(const Json::Value& record);
// "name=type:value" for every property, in order.
std::vector<std::string> Properties(const Json::Value& record);
std::string EventName(const Json::Value& record);

// A text no other test or earlier run has sent.
std::string UniqueMarker(const char* what);

}  // namespace ferncrest::testing
