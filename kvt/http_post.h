// One HTTP POST through WinHTTP (delay-loaded, so it comes from the system
// directory).
#pragma once

#include <windows.h>

#include <string>

namespace ferncrest::kvt {

struct PostTarget {
  std::wstring host;
  int port = 80;
  std::wstring path;  // path and query
};

// Sends BODY with the extra header lines (each ending in CR LF); every
// network step waits at most TIMEOUT_MS. Returns the answer's status code, or
// 0 when no answer came. Redirects are not followed.
int PostBody(const PostTarget& target, const std::string& body, const std::wstring& headers, DWORD timeout_ms);

// Loads WinHTTP now, so that a crash report does not have to load a DLL.
void PreloadHttp();

}  // namespace ferncrest::kvt
