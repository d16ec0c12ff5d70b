// The gateway's answers are the first outside input the installer reads:
// checked strictly for the package and leniently for the channel. Whatever the
// body, each check ends in a record or in one of its own texts (or, for a
// member of the wrong kind, the JSON library's exception), never in anything
// else; what the strict check accepts is a well-formed success envelope, and
// the lenient check does not refuse it as unreadable or as another code.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "service/gateway_answer.h"

namespace {

enum class Outcome { kRecord, kUnreadable, kNoMember, kOtherCode, kWrongKind };

Outcome FromText(const char* text) {
  if (std::strcmp(text, "parse decrypt data error") == 0) return Outcome::kUnreadable;
  if (std::strcmp(text, "member not exist") == 0) return Outcome::kNoMember;
  if (std::strcmp(text, "request error") == 0) return Outcome::kOtherCode;
  __builtin_trap();
}

template <typename Check>
Outcome Run(Check check) {
  try {
    check();
    return Outcome::kRecord;
  } catch (const char* text) {
    return FromText(text);
  } catch (const Json::Exception&) {
    return Outcome::kWrongKind;
  } catch (...) {
    __builtin_trap();
  }
}

bool ParsesAsJson(const std::string& body, Json::Value& root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return !body.empty() && reader->parse(body.data(), body.data() + body.size(), &root, &errors);
  } catch (const Json::Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  ferncrest::PackageRecord package;
  const Outcome strict = Run([&] { package = ferncrest::ParsePackageAnswer(body); });
  const Outcome lenient = Run([&] { (void)ferncrest::ParseChannelAnswer(body); });

  // Both read the body the same way.
  if ((strict == Outcome::kUnreadable) != (lenient == Outcome::kUnreadable)) __builtin_trap();
  if (lenient == Outcome::kNoMember) __builtin_trap();  // the lenient check has no such failure
  if (body.empty() && strict != Outcome::kUnreadable) __builtin_trap();

  if (strict == Outcome::kRecord) {
    Json::Value root;
    if (!ParsesAsJson(body, root) || !root.isObject() || !root["code"].isString() ||
        root["code"].asString() != "server.success" || !root.isMember("data")) {
      __builtin_trap();
    }
    if (package.size == 0 || package.installationSize == 0) __builtin_trap();
    if (package.urls.size() != (root["data"].isMember("downloadUrl") ? 1u : 0u)) __builtin_trap();
    if (lenient == Outcome::kOtherCode) __builtin_trap();
  }
  return 0;
}
