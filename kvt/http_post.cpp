#include "http_post.h"

#include <winhttp.h>

namespace ferncrest::kvt {
namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  ~InternetHandle() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

}  // namespace

int PostBody(const PostTarget& target, const std::string& body, const std::wstring& headers, DWORD timeout_ms) {
  if (target.host.empty() || target.path.empty() || target.port <= 0 || target.port > 65535 ||
      body.size() > 0x7FFFFFFF)
    return 0;
  InternetHandle session(::WinHttpOpen(L"Kvt/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return 0;
  const int timeout = timeout_ms == 0 ? 1 : static_cast<int>(timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : timeout_ms);
  ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  InternetHandle connection(
      ::WinHttpConnect(session.get(), target.host.c_str(), static_cast<INTERNET_PORT>(target.port), 0));
  if (!connection) return 0;
  const DWORD flags = target.port == 443 ? WINHTTP_FLAG_SECURE : 0;
  InternetHandle request(::WinHttpOpenRequest(connection.get(), L"POST", target.path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return 0;
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  const DWORD length = static_cast<DWORD>(body.size());
  if (!::WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1L),
                            const_cast<char*>(body.data()), length, length, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr))
    return 0;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return static_cast<int>(status);
}

void PreloadHttp() { ::WinHttpCheckPlatform(); }

}  // namespace ferncrest::kvt
