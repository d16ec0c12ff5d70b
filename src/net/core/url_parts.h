// Splitting of a download address into the host, port and request path that
// a plain HTTP request needs.
#pragma once
#include <string>

namespace ferncrest {

struct UrlParts {
  std::string host;
  int port = 80;
  std::string path;  // begins with "/"; a query string stays part of it
};

// Splits URL at every "/" with empty pieces dropped: the first piece (the
// scheme) is not looked at, so an https address is fetched with plain HTTP on
// port 80 unless it names a port; the second is "host" or "host:port"; the
// path is "/" and the remaining pieces joined with "/" (doubled and trailing
// slashes vanish). Throws "invalid url" for a control character (below 0x20,
// or 0x7F) anywhere in URL or fewer than three pieces, and
// "invalid host" for an empty host, more than one ":" or a port that is not
// a decimal number from 1 to 65535.
UrlParts ParseUrl(const std::string& url);

}  // namespace ferncrest
