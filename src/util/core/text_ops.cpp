#include "util/core/text_ops.h"

#include <cstdint>
#include <ctime>
#include <limits>

namespace ferncrest {
namespace {

template <typename String>
std::vector<String> SplitAnyOf(const String& text, const String& delimiters) {
  std::vector<String> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(delimiters, start);
    const size_t stop = end == String::npos ? text.size() : end;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return pieces;
}

template <typename String>
std::ptrdiff_t Find(const String& text, const String& pattern) {
  if (text.empty() || pattern.empty()) return -1;
  const size_t at = text.find(pattern);
  return at == String::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

template <typename String>
String UpperAscii(String text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<typename String::value_type>(c - 'a' + 'A');
  return text;
}

// What "%lld" reads: white space, an optional sign, decimal digits. Works on
// code units so it behaves the same for bytes and UTF-16.
template <typename String>
int64_t ParseLeading(const String& text) {
  size_t i = 0;
  auto isSpace = [](unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(static_cast<unsigned>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate towards the sign so INT64_MIN is representable; saturate
  // instead of overflowing.
  const int64_t low = std::numeric_limits<int64_t>::min();
  const int64_t high = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = static_cast<int>(text[i] - '0');
    if (negative) {
      if (value < (low + digit) / 10) return low;
      value = value * 10 - digit;
    } else {
      if (value > (high - digit) / 10) return high;
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace

std::vector<std::string> SplitAny(const std::string& text, const std::string& delimiters) {
  return SplitAnyOf(text, delimiters);
}
std::vector<std::wstring> SplitAny(const std::wstring& text, const std::wstring& delimiters) {
  return SplitAnyOf(text, delimiters);
}

std::string TrimLeftSet(const std::string& text, const std::string& set) {
  const size_t first = text.find_first_not_of(set);
  return first == std::string::npos ? std::string() : text.substr(first);
}
std::wstring TrimLeftSet(const std::wstring& text, const std::wstring& set) {
  const size_t first = text.find_first_not_of(set);
  return first == std::wstring::npos ? std::wstring() : text.substr(first);
}
std::wstring TrimRightSet(const std::wstring& text, const std::wstring& set) {
  const size_t last = text.find_last_not_of(set);
  return last == std::wstring::npos ? std::wstring() : text.substr(0, last + 1);
}

std::ptrdiff_t FindSubstring(const std::string& text, const std::string& pattern) { return Find(text, pattern); }
std::ptrdiff_t FindSubstring(const std::wstring& text, const std::wstring& pattern) { return Find(text, pattern); }

std::string ToUpperAscii(const std::string& text) { return UpperAscii(text); }
std::wstring ToUpperAscii(const std::wstring& text) { return UpperAscii(text); }

std::string FormatInt64(int64_t number) { return std::to_string(static_cast<long long>(number)); }

std::wstring FormatInt64Wide(int64_t number) {
  const std::string narrow = FormatInt64(number);
  return std::wstring(narrow.begin(), narrow.end());
}

int64_t ParseInt64(const std::string& text) { return ParseLeading(text); }
int64_t ParseInt64(const std::wstring& text) { return ParseLeading(text); }

int64_t UnixTimeNow() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace ferncrest
