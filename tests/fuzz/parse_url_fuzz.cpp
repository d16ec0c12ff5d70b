// Download addresses come from the gateway and from redirects: splitting one
// either fails with one of its two texts or gives parts a request can use,
// free of control characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/core/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  try {
    const ferncrest::UrlParts parts = ferncrest::ParseUrl(url);
    if (parts.host.empty() || parts.host.find_first_of("/:") != std::string::npos) __builtin_trap();
    if (parts.port < 1 || parts.port > 65535) __builtin_trap();
    if (parts.path.size() < 2 || parts.path[0] != '/' || parts.path.back() == '/') __builtin_trap();
    if (parts.path.find("//") != std::string::npos) __builtin_trap();
    if (parts.path.size() + parts.host.size() > url.size()) __builtin_trap();
    // Nothing that could end a request line or a header line gets through.
    for (const std::string* text : {&parts.host, &parts.path}) {
      for (char c : *text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) __builtin_trap();
      }
    }
  } catch (const char* text) {
    if (std::strcmp(text, "invalid url") != 0 && std::strcmp(text, "invalid host") != 0) __builtin_trap();
  }
  return 0;
}
