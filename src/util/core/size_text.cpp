#include "util/core/size_text.h"

#include <cstdio>

namespace ferncrest {

std::wstring FormatSize(double bytes) {
  const double kilo = 1024.0;
  const double mega = kilo * 1024.0;
  const double giga = mega * 1024.0;
  const double tera = giga * 1024.0;
  const char* format = "%.1f B";
  double value = bytes;
  if (bytes >= tera) {
    format = "%.1f TB";
    value = bytes / tera;
  } else if (bytes >= giga) {
    format = "%.1f GB";
    value = bytes / giga;
  } else if (bytes >= mega) {
    format = "%.1f MB";
    value = bytes / mega;
  } else if (bytes > kilo) {
    format = "%.1f KB";
    value = bytes / kilo;
  }
  // 31 characters of room, as the page's text fields expect; the digits are
  // ASCII, so the narrow text widens unit by unit.
  char text[32];
  const int length = std::snprintf(text, sizeof text, format, value);
  if (length <= 0) return std::wstring();
  const size_t used = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
  return std::wstring(text, text + used);
}

}  // namespace ferncrest
