// The current user's proxy configuration for one address, through WinHTTP.
#pragma once
#include <string>

#include "net/core/proxy_list.h"

namespace ferncrest {

// Sets CHOICE's type to direct, then fills it from the Internet settings for
// URL (system code page text, e.g. "http://host"): a configuration script
// when one is set, otherwise the manual proxy list. Host and port stay as
// they were when the result is direct. Touches no shared state.
void LookupSystemProxy(const std::string& url, ProxyChoice& choice);

}  // namespace ferncrest
