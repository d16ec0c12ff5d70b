#include "net/core/ipv4_text.h"

#include <cstdio>
#include <cstring>

namespace ferncrest {

bool ParseIPv4(const std::string& text, uint32_t* address) {
  uint8_t bytes[4] = {};
  int part = 0;
  int digits = 0;
  unsigned value = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part == 4) return false;
      bytes[part++] = static_cast<uint8_t>(value);
      digits = 0;
      value = 0;
      if (i < text.size() && part == 4) return false;  // a fifth part follows
      continue;
    }
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return false;  // also keeps the sum from growing with many digits
    ++digits;
  }
  if (part != 4) return false;
  if (address != nullptr) std::memcpy(address, bytes, sizeof bytes);
  return true;
}

bool FormatIPv4(uint32_t address, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  if (size < 16) {
    buffer[0] = '\0';
    return false;
  }
  uint8_t b[4];
  std::memcpy(b, &address, sizeof b);
  std::snprintf(buffer, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return true;
}

std::string FormatIPv4(uint32_t address) {
  char buffer[16];
  FormatIPv4(address, buffer, sizeof buffer);
  return buffer;
}

}  // namespace ferncrest
