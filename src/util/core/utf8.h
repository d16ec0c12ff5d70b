// UTF-8 <-> UTF-16 without the Win32 API, so the same code runs in the native
// sanitizer build. A wide text is a sequence of UTF-16 code units whatever the
// width of wchar_t. Both directions stop at the first NUL and give an empty text
// for malformed input (stray continuation bytes, overlong forms, surrogates
// encoded in UTF-8, unpaired surrogates in UTF-16).
#pragma once
#include <string>

namespace ferncrest {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace ferncrest
