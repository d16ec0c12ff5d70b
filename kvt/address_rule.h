// Which addresses kvtOpenUrl hands to the shell: http and https URLs only, with
// a host, and without blanks, quotes or control characters (which could split
// or escape a browser's command line). Header-only and free of Win32, so the
// tests compile the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ferncrest::kvt {

constexpr size_t kMaxOpenableAddress = 2048;

namespace address_rule_detail {

inline bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

// Unicode blanks and C1 controls, which a shell or browser may treat as separators.
inline bool IsUnicodeBlankOrControl(uint32_t c) {
  return (c >= 0x80 && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Decodes one well-formed UTF-8 sequence; 0 when malformed.
inline size_t DecodeUtf8(const unsigned char* p, size_t n, uint32_t* code) {
  const unsigned char c = p[0];
  size_t length;
  uint32_t minimum;
  if ((c & 0xE0) == 0xC0) {
    length = 2, *code = c & 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, *code = c & 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, *code = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (length > n) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (p[i] & 0x3F);
  }
  if (*code < minimum || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace address_rule_detail

// ADDRESS is narrow text; bytes above 0x7F must be well-formed UTF-8.
inline bool IsOpenableAddress(const char* address) {
  using namespace address_rule_detail;
  if (address == nullptr) return false;
  const size_t size = std::strlen(address);
  if (size == 0 || size > kMaxOpenableAddress) return false;
  size_t host;
  if (StartsWithNoCase(address, "http://")) {
    host = 7;
  } else if (StartsWithNoCase(address, "https://")) {
    host = 8;
  } else {
    return false;
  }
  if (host >= size || address[host] == '/' || address[host] == '?' || address[host] == '#') return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(address);
  for (size_t i = 0; i < size;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'') return false;
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t n = DecodeUtf8(p + i, size - i, &code);
    if (n == 0 || IsUnicodeBlankOrControl(code)) return false;
    i += n;
  }
  return true;
}

}  // namespace ferncrest::kvt
