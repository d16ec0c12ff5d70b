#include "util/core/utf8.h"

#include <cstdint>

namespace ferncrest {
namespace {

// Number of continuation bytes after a lead byte and the smallest code point
// that needs that many (to reject overlong forms); 0 length marks a bad lead.
struct Lead {
  int continuation;
  uint32_t minimum;
  uint32_t bits;
};

Lead ClassifyLead(unsigned char byte) {
  if (byte < 0x80) return {0, 0, byte};
  if ((byte & 0xE0) == 0xC0) return {1, 0x80, byte & 0x1Fu};
  if ((byte & 0xF0) == 0xE0) return {2, 0x800, byte & 0x0Fu};
  if ((byte & 0xF8) == 0xF0) return {3, 0x10000, byte & 0x07u};
  return {-1, 0, 0};
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const size_t nul = text.find('\0');
  const size_t end = nul == std::string::npos ? text.size() : nul;
  size_t i = 0;
  while (i < end) {
    const Lead lead = ClassifyLead(static_cast<unsigned char>(text[i]));
    if (lead.continuation < 0 || i + lead.continuation >= end) return std::wstring();
    uint32_t code = lead.bits;
    for (int k = 1; k <= lead.continuation; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::wstring();
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < lead.minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return std::wstring();
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
    i += 1 + lead.continuation;
  }
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = static_cast<uint32_t>(text[i]) & 0xFFFFu;
    if (code == 0) break;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= text.size()) return std::string();
      const uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFFu;
      if (low < 0xDC00 || low > 0xDFFF) return std::string();
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return std::string();
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace ferncrest
