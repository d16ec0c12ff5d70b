#include "net/core/url_parts.h"

#include <vector>

#include "util/core/text_ops.h"

namespace ferncrest {
namespace {

// A port other than 1 to 65535 would silently reach some other port.
bool ReadPort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

UrlParts ParseUrl(const std::string& url) {
  const std::vector<std::string> pieces = SplitAny(url, "/");
  if (pieces.size() < 3) throw "invalid url";

  UrlParts parts;
  const std::string& authority = pieces[1];
  const size_t colon = authority.find(':');
  if (colon == std::string::npos) {
    parts.host = authority;
  } else {
    if (authority.find(':', colon + 1) != std::string::npos) throw "invalid host";
    parts.host = authority.substr(0, colon);
    if (!ReadPort(authority.substr(colon + 1), parts.port)) throw "invalid host";
  }
  if (parts.host.empty()) throw "invalid host";

  for (size_t i = 2; i < pieces.size(); ++i) parts.path += "/" + pieces[i];
  return parts;
}

}  // namespace ferncrest
