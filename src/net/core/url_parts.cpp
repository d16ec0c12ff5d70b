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

// The host and path go verbatim into a request line and a Host line: a CR or
// LF there would start a request of the sender's choosing.
bool HasControlCharacter(const std::string& text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

UrlParts ParseUrl(const std::string& url) {
  if (HasControlCharacter(url)) throw "invalid url";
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
