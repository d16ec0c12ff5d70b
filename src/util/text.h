// Conversions between the system code page, UTF-8 and UTF-16. Each returns a
// new text, stops at the input's first NUL and gives an empty text on failure.
#pragma once
#include <string>

#include "util/core/utf8.h"

namespace ferncrest {

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

}  // namespace ferncrest
