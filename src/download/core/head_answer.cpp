#include "download/core/head_answer.h"

#include "net/core/http_message.h"
#include "util/core/text_ops.h"

namespace ferncrest {
namespace {

const char kLocation[] = "Location:";
const size_t kLocationSize = sizeof(kLocation) - 1;

bool IsLocationLine(const std::string& line) { return StartsWithNoCase(line, kLocation); }

std::string LocationValue(const std::string& line) { return TrimLeftSet(line.substr(kLocationSize), " \t"); }

}  // namespace

bool FindLocation(const std::vector<std::string>& lines, std::string& value) {
  for (const std::string& line : lines) {
    if (IsLocationLine(line)) {
      value = LocationValue(line);
      return true;
    }
  }
  return false;
}

std::vector<std::string> AllLocations(const std::vector<std::string>& lines) {
  std::vector<std::string> values;
  for (const std::string& line : lines) {
    if (IsLocationLine(line)) values.push_back(LocationValue(line));
  }
  return values;
}

std::string AbsoluteLocation(const std::string& value, const std::string& host, int port) {
  if (value.compare(0, 4, "http") != 0 && !value.empty() && value[0] == '/') {
    return "http://" + host + ":" + FormatInt64(port) + value;
  }
  return value;
}

std::string DispositionFileName(const std::vector<std::string>& lines) {
  static const char kKey[] = "filename=";
  for (const std::string& line : lines) {
    const size_t at = line.find(kKey);
    if (at == std::string::npos) continue;
    const std::vector<std::string> pieces = SplitAny(line.substr(at + sizeof(kKey) - 1), "\"");
    return pieces.empty() ? std::string() : pieces.front();
  }
  return std::string();
}

}  // namespace ferncrest
