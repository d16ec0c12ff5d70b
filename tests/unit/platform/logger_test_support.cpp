#include "unit/platform/logger_test_support.h"

#include <windows.h>

#include <cstdio>

#include "util/folders.h"

namespace ferncrest::testing {

KvtLibraryPlace SuitePlace(const ScratchDir& runFolder) {
  static ScratchDir* cache = new ScratchDir();  // kept to the end of the process
  KvtLibraryPlace place;
  place.resourceModule = GetModuleHandleW(nullptr);
  place.runFolder = runFolder.path();
  place.cacheFolder = cache->path() + L"Kvt\\";
  return place;
}

LoggerIdentity CollectorIdentity() {
  LoggerIdentity identity = LoggerIdentity::FromSettings();
  identity.host = "127.0.0.4";
  identity.port = 80;
  return identity;
}

int IntField(const Json::Value& record, int number) {
  for (const Json::Value& field : record["fields"])
    if (field["no"].asInt() == number && field.isMember("int")) return field["int"].asInt();
  return -1;
}

std::string TextField(const Json::Value& record, int number) {
  for (const Json::Value& field : record["fields"])
    if (field["no"].asInt() == number && field.isMember("text")) return field["text"].asString();
  return std::string();
}

std::vector<int> FieldNumbers(const Json::Value& record) {
  std::vector<int> numbers;
  for (const Json::Value& field : record["fields"]) numbers.push_back(field["no"].asInt());
  return numbers;
}

std::vector<std::string> Properties(const Json::Value& record) {
  std::vector<std::string> out;
  for (const Json::Value& p : record["properties"]) {
    std::string value;
    if (p["value"].isBool()) {
      value = p["value"].asBool() ? "true" : "false";
    } else if (p["value"].isInt()) {
      value = std::to_string(p["value"].asInt());
    } else {
      value = p["value"].asString();
    }
    out.push_back(p["name"].asString() + "=" + p["type"].asString() + ":" + value);
  }
  return out;
}

std::string EventName(const Json::Value& record) { return record["event"]["name"].asString(); }

std::string UniqueMarker(const char* what) {
  static LONG counter = 0;
  char text[128];
  std::snprintf(text, sizeof text, "%s-%lu-%lu-%ld", what, GetCurrentProcessId(), GetTickCount(),
                InterlockedIncrement(&counter));
  return text;
}

}  // namespace ferncrest::testing
