// Small text operations shared by every subsystem. Narrow texts are byte
// strings, wide texts UTF-16 code units. Portable: no Win32.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferncrest {

// Pieces between any of the delimiter characters, in order; empty pieces are
// dropped, so leading, trailing and doubled delimiters give nothing.
std::vector<std::string> SplitAny(const std::string& text, const std::string& delimiters);
std::vector<std::wstring> SplitAny(const std::wstring& text, const std::wstring& delimiters);

// The text without its leading (trailing) characters that belong to the set.
std::string TrimLeftSet(const std::string& text, const std::string& set);
std::wstring TrimLeftSet(const std::wstring& text, const std::wstring& set);
std::wstring TrimRightSet(const std::wstring& text, const std::wstring& set);

// Index of the first occurrence; -1 when absent or when either text is empty.
std::ptrdiff_t FindSubstring(const std::string& text, const std::string& pattern);
std::ptrdiff_t FindSubstring(const std::wstring& text, const std::wstring& pattern);

// Copy with only a-z turned into A-Z.
std::string ToUpperAscii(const std::string& text);
std::wstring ToUpperAscii(const std::wstring& text);

// Decimal text of a number.
std::string FormatInt64(int64_t number);
std::wstring FormatInt64Wide(int64_t number);

// The leading decimal number after optional white space (an optional sign,
// then digits); 0 when there is none. Values beyond the 64-bit range saturate.
int64_t ParseInt64(const std::string& text);
int64_t ParseInt64(const std::wstring& text);

// Seconds since 1970-01-01 UTC.
int64_t UnixTimeNow();

}  // namespace ferncrest
