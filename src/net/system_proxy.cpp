#include "net/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "util/text.h"

namespace ferncrest {

namespace {

// Frees a text WinHTTP handed over.
struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() {
    if (text) GlobalFree(text);
  }
};

struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

void LookupWithScript(const std::string& url, const wchar_t* script, ProxyChoice& choice) {
  InternetHandle session;
  session.handle = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session.handle) return;

  WINHTTP_AUTOPROXY_OPTIONS options = {};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.dwAutoDetectFlags = 0;
  options.lpszAutoConfigUrl = script;
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  const std::wstring wideUrl = AnsiToWide(url);
  const BOOL found = WinHttpGetProxyForUrl(session.handle, wideUrl.c_str(), &options, &info);
  WinHttpCloseHandle(session.handle);
  session.handle = nullptr;

  GlobalText proxy{info.lpszProxy};
  GlobalText bypass{info.lpszProxyBypass};
  if (!found) return;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY) {
    choice.type = kProxyDirect;
  } else if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy.text) {
    ReadProxyList(WideToUtf8(proxy.text), choice);
  }
}

}  // namespace

void LookupSystemProxy(const std::string& url, ProxyChoice& choice) {
  choice.type = kProxyDirect;

  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return;
  GlobalText script{config.lpszAutoConfigUrl};
  GlobalText proxy{config.lpszProxy};
  GlobalText bypass{config.lpszProxyBypass};

  if (script.text && script.text[0]) {
    LookupWithScript(url, script.text, choice);
  } else if (proxy.text && proxy.text[0]) {
    ReadProxyList(WideToUtf8(proxy.text), choice);
  }
}

}  // namespace ferncrest
