// The few JSON and text pieces the outbox needs: escaping, UTF-8 checks,
// Base64, and a syntax check for lines read back from disk. No Win32 here.
#pragma once

#include <cstddef>
#include <string>

namespace ferncrest::kvt {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(const char* bytes, size_t size);

// Appends the bytes as a quoted JSON string. Invalid UTF-8 bytes become
// U+FFFD each; control characters are escaped.
void AppendJsonString(std::string& out, const char* bytes, size_t size);
inline void AppendJsonString(std::string& out, const std::string& text) {
  AppendJsonString(out, text.data(), text.size());
}

void AppendBase64(std::string& out, const unsigned char* bytes, size_t size);

// True when TEXT is exactly one JSON value (whitespace around it allowed),
// nested at most 64 deep. Lines that fail are dropped from the outbox, so one
// damaged line cannot make every later batch unparsable.
bool IsJsonValue(const std::string& text);

std::string HexLower(const unsigned char* bytes, size_t size);

}  // namespace ferncrest::kvt
