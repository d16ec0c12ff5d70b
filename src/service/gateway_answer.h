// The checks of the gateway's JSON answers: the envelope {"code", "data"} and
// the two strictness levels (strict for the package, lenient for the channel).
// Failures are thrown as constant texts (const char*) or as the JSON library's
// own exceptions; the callers only need to know that the fetch failed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace ferncrest {

struct DownloadEntry {
  int32_t kind = 0;
  std::string address;
  uint32_t weight = 0;
};

constexpr int64_t kDefaultPackageSize = 15134776;
constexpr int64_t kDefaultInstallationSize = 27058176;

struct PackageRecord {
  std::string softwareCode;
  std::string versionCode;
  int64_t size = kDefaultPackageSize;
  int64_t installationSize = kDefaultInstallationSize;
  std::string md5;
  std::vector<DownloadEntry> urls;
};

struct ChannelRecord {
  std::string appId;
  std::string appName;
  bool wrenlyOcpc = false;
  std::string welcomeUrl;
  std::string advertisingAccountName;
};

// A member's value as text: a string unchanged, a number as its decimal text,
// true/false as "true"/"false", null or missing as empty; an array or object
// throws.
std::string MemberText(const Json::Value& object, const char* name);

// TEXT read as a decimal 64-bit integer the way "%lld" reads it (leading
// blanks, a sign, digits up to the first other character); 0 when there are
// no digits.
int64_t ReadInt64(const std::string& text);

// Orders the entries by weight, highest first; equal weights keep their order.
void SortByWeight(std::vector<DownloadEntry>& urls);

// Strict: "parse decrypt data error", "member not exist", "request error".
PackageRecord ParsePackageAnswer(const std::string& body);

// Lenient: only an unparsable body ("parse decrypt data error"), a "code"
// that is not a string, or a "data" member that cannot be read fail; a
// missing member or another code gives an empty record.
ChannelRecord ParseChannelAnswer(const std::string& body);

}  // namespace ferncrest
