#include "download/url_info_query.h"

#include <winsock2.h>
#include <windows.h>

#include "download/core/head_answer.h"
#include "download/core/package_file_name.h"
#include "download/download_events.h"
#include "net/host_lookup.h"
#include "net/socket_waits.h"
#include "net/tcp_http.h"
#include "platform/event_catalogue.h"
#include "service/gateway_answer.h"
#include "service/pkg_info.h"
#include "util/core/text_ops.h"
#include "util/core/utf8.h"
#include "util/text.h"

namespace ferncrest {
namespace {

namespace err = events::download_error;

// Between two looks at a pending package record, so that a quickly answering
// probe host is not asked hundreds of times a second; the record's settling
// ends the pause at once.
constexpr DWORD kPackagePollPauseMs = 50;

const char kStopped[] = "user query stop thread";

}  // namespace

QueryUrlInfoThread::QueryUrlInfoThread(IUrlInfoSink* sink, const DownloadContext& context)
    : sink_(sink), context_(context) {
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!GetThreadHandle() || !stopEvent_) {
    if (stopEvent_) CloseHandle(stopEvent_);
    throw "create thread failed";
  }
  Start();
  while (!started_) Sleep(5);
}

QueryUrlInfoThread::~QueryUrlInfoThread() {
  Stop(0);
  Join();
  CloseHandle(stopEvent_);
}

bool QueryUrlInfoThread::Stop(DWORD ms) {
  stop_ = true;
  SetEvent(stopEvent_);
  return Join(ms);
}

std::string QueryUrlInfoThread::ManualDownloadUrl() const {
  CXMutexGuard guard(urlLock_);
  if (!url_.empty()) return url_;
  if (!firstUrl_.empty()) return firstUrl_;
  return context_.defaultUrl;
}

void QueryUrlInfoThread::ThrowIfStopped() const {
  if (stop_) throw kStopped;
}

void QueryUrlInfoThread::Pause(DWORD ms) const { WaitForSingleObject(stopEvent_, ms); }

int QueryUrlInfoThread::Run() {
  started_ = true;
  ILoggerServer& logger = *context_.logger;
  try {
    bool fallback = true;
    std::string fallbackUrl;
    if (context_.windowsXp) {
      if (context_.package) context_.package->Clear();
      ThrowIfStopped();
      fallbackUrl = context_.xpUrl;
    } else if (WaitForPackageUrls()) {
      fallback = false;
    } else {
      ThrowIfStopped();
      fallbackUrl = context_.defaultUrl;
    }
    if (fallback) {
      {
        CXMutexGuard guard(urlLock_);
        url_ = fallbackUrl;
      }
      if (!QueryUrl(fallbackUrl, std::string())) ReportDownloadError(logger, err::kInfoThread, err::kPackageInfo);
    }
  } catch (...) {
    // Every way out ends here: the sink judges the result.
  }
  try {
    if (sink_) sink_->OnUrlInfo(result_);
  } catch (...) {
    // Nothing may leave the thread; the sink's own failure ends this attempt.
  }
  finished_ = true;
  return 0;
}

bool QueryUrlInfoThread::WaitForPackageUrls() {
  IPkgInfo* package = context_.package;
  if (!package) return false;
  const DWORD start = GetTickCount();
  while (package->GetStatus() != kFetchReady) {
    if (package->GetStatus() == kFetchFailed) return false;
    ThrowIfStopped();
    if (GetTickCount() - start >= context_.packageWaitMs) return false;
    CheckNetwork();
    const HANDLE settled = package->SettledEvent();
    if (settled) {
      const HANDLE waits[] = {stopEvent_, settled};
      WaitForMultipleObjects(2, waits, FALSE, kPackagePollPauseMs);
    } else {
      Pause(kPackagePollPauseMs);
    }
  }
  // The record no longer changes once it is ready; its facts are taken with
  // its addresses.
  PackageFacts facts;
  const char* version = package->GetVersionCode();
  facts.versionCode = version ? version : "";
  const char* md5 = package->GetMd5();
  facts.md5 = md5 ? md5 : "";
  // A record without a size of its own carries the default size, which
  // names no package: the length ceiling applies then, not the default.
  const int64_t size = package->GetPackageSize();
  facts.size = size == kDefaultPackageSize ? 0 : size;
  const std::string versionText = facts.versionCode;
  try {
    for (unsigned i = 0; i < package->GetUrlCount(); ++i) {
      ThrowIfStopped();
      const char* url = package->GetUrl(i);
      QueryUrl(url ? url : "", versionText);
    }
  } catch (const char* text) {
    // The first address that fails ends the loop; a stop ends the query.
    if (text == kStopped) throw;
  }
  if (result_.urls.empty()) return false;
  result_.package = facts;
  return true;
}

void QueryUrlInfoThread::CheckNetwork() {
  for (const std::string& host : context_.probeHosts) {
    ThrowIfStopped();
    if (ProbeHost(host, stopEvent_)) return;
  }
  ReportDownloadError(*context_.logger, err::kInfoThread, err::kNetwork);
  throw "network connect error";
}

bool QueryUrlInfoThread::QueryUrl(std::string url, const std::string& version) {
  if (url.empty()) return false;
  ParseDownloadUrl(url, *context_.logger);
  const std::vector<std::string> lines = HeadFollow(url);
  if (lines.empty()) {
    ReportDownloadError(*context_.logger, err::kInfoThread, err::kHeaderInfo);
    throw "http get url header information error";
  }

  if (result_.fileName.empty()) {
    const std::string offered = DispositionFileName(lines);
    std::wstring name = offered.empty() ? std::wstring() : ServerPackageFileName(AnsiToWide(offered));
    if (name.empty()) name = FallbackPackageName(context_.programPath, Utf8ToWide(version));
    if (name.empty()) name = L"VelmorPkg.exe";
    result_.fileName = name;
  }
  if (result_.length <= 0) {
    // Header names are case-insensitive; the client's own reader treats
    // Content-Length so.
    result_.length = ReadContentLength(lines);
    if (result_.length <= 0) {
      result_.fileName.clear();
      return false;
    }
  }
  result_.urls.push_back(url);
  if (result_.urls.size() == 1) {
    CXMutexGuard guard(urlLock_);
    firstUrl_ = url;
  }
  return true;
}

std::vector<std::string> QueryUrlInfoThread::HeadFollow(std::string& url) {
  for (int redirects = 0;; ++redirects) {
    const UrlParts parts = ParseDownloadUrl(url, *context_.logger);
    std::vector<std::string> lines = HeadWithRetries(parts);
    const std::string status = ReadStatus(lines);
    const int64_t code = ParseInt64(status);
    if (status.empty() || code >= 400) return {};
    if (code < 300) return lines;
    std::string location;
    if (!FindLocation(lines, location)) return lines;
    if (redirects == kMaxRedirects) return {};
    // A path is taken on the server that answered with it.
    url = AbsoluteLocation(location, parts.host, parts.port);
  }
}

std::vector<std::string> QueryUrlInfoThread::HeadWithRetries(const UrlParts& parts) {
  for (int attempt = 1; attempt <= kHeadAttempts; ++attempt) {
    ThrowIfStopped();
    std::vector<std::string> lines;
    try {
      CTCPHttp http(parts.host, static_cast<uint16_t>(parts.port), stopEvent_);
      http.SetRecvTimeout(kHeadTimeoutMs);
      http.SetSendTimeout(kHeadTimeoutMs);
      lines = http.Head(parts.host, parts.path).lines;
    } catch (...) {
    }
    if (!lines.empty()) return lines;
    if (attempt < kHeadAttempts) {
      Pause(kHeadRetryPauseMs);
    } else {
      ReportDownloadError(*context_.logger, err::kInfoThread, err::kRetriesExhausted);
    }
  }
  return {};
}

bool ProbeHost(const std::string& host, HANDLE stop) {
  uint32_t resolved = 0;
  if (!LookUpHost(host, stop, resolved) && !LookUpHost(host, stop, resolved)) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = resolved;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  SocketWait outcome = ConnectWithin(s, address, kProbeConnectTimeoutMs, stop);
  if (outcome != SocketWait::kReady && outcome != SocketWait::kCancelled) {
    outcome = ConnectWithin(s, address, kProbeConnectTimeoutMs, stop);
  }
  closesocket(s);
  return outcome == SocketWait::kReady;
}

}  // namespace ferncrest
