#include "service/gateway_answer.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ferncrest {

namespace {

constexpr char kSuccessCode[] = "server.success";

Json::Value ParseDocument(const std::string& body) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = body.data();
  if (body.empty() || !reader->parse(begin, begin + body.size(), &root, &errors)) throw "parse decrypt data error";
  return root;
}

}  // namespace

std::string MemberText(const Json::Value& object, const char* name) {
  if (!object.isMember(name)) return std::string();
  return object[name].asString();
}

int64_t ReadInt64(const std::string& text) {
  return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

void SortByWeight(std::vector<DownloadEntry>& urls) {
  std::stable_sort(urls.begin(), urls.end(),
                   [](const DownloadEntry& a, const DownloadEntry& b) { return a.weight > b.weight; });
}

PackageRecord ParsePackageAnswer(const std::string& body) {
  const Json::Value root = ParseDocument(body);
  if (!root.isObject() || !root.isMember("code") || !root.isMember("data")) throw "member not exist";
  const Json::Value& code = root["code"];
  if (!code.isString() || code.asString() != kSuccessCode) throw "request error";
  const Json::Value& data = root["data"];
  PackageRecord record;
  if (data.isMember("downloadUrl")) {
    DownloadEntry entry;
    entry.address = MemberText(data, "downloadUrl");
    record.urls.push_back(entry);
  }
  record.softwareCode = MemberText(data, "softwareCode");
  record.versionCode = MemberText(data, "versionCode");
  record.md5 = MemberText(data, "md5");
  record.size = ReadInt64(MemberText(data, "size"));
  if (record.size == 0) record.size = kDefaultPackageSize;
  record.installationSize = ReadInt64(MemberText(data, "installationSize"));
  if (record.installationSize == 0) record.installationSize = kDefaultInstallationSize;
  SortByWeight(record.urls);
  return record;
}

ChannelRecord ParseChannelAnswer(const std::string& body) {
  const Json::Value root = ParseDocument(body);
  ChannelRecord record;
  if (!root.isObject() || !root.isMember("code")) return record;
  const Json::Value& code = root["code"];
  if (!code.isString()) throw "request error";
  if (code.asString() != kSuccessCode || !root.isMember("data")) return record;
  const Json::Value& data = root["data"];
  record.appId = MemberText(data, "appId");
  record.appName = MemberText(data, "appName");
  record.welcomeUrl = MemberText(data, "welcomeUrl");
  record.advertisingAccountName = MemberText(data, "advertisingAccountName");
  if (data.isMember("wrenlyOcpc")) record.wrenlyOcpc = data["wrenlyOcpc"].asBool();
  return record;
}

}  // namespace ferncrest
