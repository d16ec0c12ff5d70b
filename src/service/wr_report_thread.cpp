#include "service/wr_report_thread.h"

#include <process.h>

#include <json/json.h>

#include <memory>

#include "net/core/http_message.h"
#include "net/core/multipart_form.h"
#include "net/network_settings.h"
#include "net/tcp_http.h"
#include "platform/logger_server.h"
#include "service/app_info.h"
#include "service/server_info.h"
#include "service/wruid_library.h"
#include "settings.h"
#include "util/core/utf8.h"
#include "util/folders.h"
#include "util/machine_identity.h"
#include "util/md5.h"

namespace ferncrest {

namespace {

// A client whose connection another thread can close, waking a receive or
// send that waits on it. The socket is marked closed first, so the client
// never closes it a second time.
class AbortableHttp : public CTCPHttp {
 public:
  using CTCPHttp::CTCPHttp;
  void Abort() {
    const SOCKET socket = socket_;
    if (socket == INVALID_SOCKET) return;
    socket_ = INVALID_SOCKET;
    closesocket(socket);
  }
};

}  // namespace

// How long the destructor waits for a post it has woken: one blocked in a
// receive or send ends within milliseconds once its connection is closed.
constexpr DWORD kPostStopWaitMs = 500;

struct CWRReportThread::Cancellation {
  Cancellation()
      : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), postDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Cancellation() {
    if (event) CloseHandle(event);
    if (postDone) CloseHandle(postDone);
  }
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Sets the flag and wakes a post that waits on its connection.
  void Request() {
    requested = true;
    if (event) SetEvent(event);
    CXMutexGuard guard(lock);
    if (active) active->Abort();
  }

  std::atomic<bool> requested{false};
  HANDLE event;     // manual reset; set with requested
  HANDLE postDone;  // manual reset; set when the posting thread has finished
  std::atomic<bool> postStarted{false};
  CXMutex lock;                     // guards active
  AbortableHttp* active = nullptr;  // the client of the attempt in progress
};

namespace {

class OwnedEvent {
 public:
  OwnedEvent() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~OwnedEvent() {
    if (handle_) CloseHandle(handle_);
  }
  OwnedEvent(const OwnedEvent&) = delete;
  OwnedEvent& operator=(const OwnedEvent&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Everything the posts need, owned by whoever finishes last: the report
// thread waiting for the result, or the helper thread doing the posts.
struct Posting {
  std::shared_ptr<CWRReportThread::Cancellation> cancellation;
  std::string host;
  uint16_t port = 80;
  DWORD retrySleepMs = 300;
  int timeoutMs = 5000;
  MultipartForm form;
  std::atomic<int> result{1};
  OwnedEvent done;
};

bool Cancelled(const Posting& posting) { return posting.cancellation->requested; }

// Makes CLIENT the one a cancellation shuts down, for the scope.
class ActiveClient {
 public:
  ActiveClient(CWRReportThread::Cancellation& cancellation, AbortableHttp& client) : cancellation_(cancellation) {
    CXMutexGuard guard(cancellation_.lock);
    cancellation_.active = &client;
  }
  ~ActiveClient() {
    CXMutexGuard guard(cancellation_.lock);
    cancellation_.active = nullptr;
  }
  ActiveClient(const ActiveClient&) = delete;
  ActiveClient& operator=(const ActiveClient&) = delete;

 private:
  CWRReportThread::Cancellation& cancellation_;
};

// The attempts and the check of the answer. Stops are thrown as
// constant texts.
int PostAndCheck(Posting& posting) {
  std::string answer;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(posting.retrySleepMs);
    try {
      AbortableHttp http(posting.host, posting.port);
      ActiveClient active(*posting.cancellation, http);
      if (Cancelled(posting)) throw "user cancel";
      http.SetRecvTimeout(posting.timeoutMs);
      http.SetSendTimeout(posting.timeoutMs);
      answer = http.PostForm(posting.host, CWRReportThread::kPath, posting.form, kAnswerBodyLimit);
    } catch (...) {
      answer.clear();
    }
    if (!answer.empty()) break;
    if (Cancelled(posting)) throw "user cancel";
  }
  // Parsed from memory: a string stream would link the iostreams and locales.
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = answer.data();
  if (answer.empty() || !reader->parse(begin, begin + answer.size(), &root, &errors))
    throw "parse decrypt data error";
  if (root.isObject()) {
    // Looked up as the service defines them; their values are not used.
    (void)root.get("code", Json::Value());
    (void)root.get("data", Json::Value());
  }
  return 0;
}

unsigned __stdcall PostingEntry(void* argument) {
  std::unique_ptr<std::shared_ptr<Posting>> owner(static_cast<std::shared_ptr<Posting>*>(argument));
  Posting& posting = **owner;
  int result = 1;
  try {
    result = PostAndCheck(posting);
  } catch (...) {
    result = 1;
  }
  posting.result = result;
  SetEvent(posting.done.get());
  SetEvent(posting.cancellation->postDone);
  return 0;
}

std::string SafeCall(const std::function<std::string()>& source) {
  if (!source) return std::string();
  try {
    return source();
  } catch (...) {
    return std::string();
  }
}

}  // namespace

WRReportSources WRReportSources::System() {
  // The channel fetch has ended before the report starts; read without a lock.
  return System([] {
    IServerInfo* info = CServerInfo::GetInstance();
    const char* name = info ? info->GetAppName() : nullptr;
    return name ? std::string(name) : std::string();
  });
}

WRReportSources WRReportSources::System(std::function<std::string()> appName) {
  WRReportSources sources;
  sources.appName = std::move(appName);
  sources.productVersion = [] {
    IAppInfo* info = CAppInfo::GetInstance();
    return info ? WideToUtf8(info->GetProductVersion(std::wstring())) : std::string();
  };
  sources.machineIdentifier = [] { return GetMachineIdentifier(); };
  sources.mid = [] {
    CLoggerServer* logger = CLoggerServer::GetInstance();
    return logger ? logger->GetMid() : std::string();
  };
  sources.wruidFolder = DefaultWruidFolder();
  sources.runFolder = RunTempFolder();
  sources.publisherPolicy = PublisherPolicy::FromSettings();
  sources.host = settings::kAttributionHost;
  return sources;
}

CWRReportThread::CWRReportThread(MainWindow* owner, WRReportSources sources)
    : owner_(owner), sources_(std::move(sources)), cancellation_(std::make_shared<Cancellation>()) {
  Start();
}

CWRReportThread::~CWRReportThread() {
  cancellation_->Request();
  // Run returns as soon as it sees the request while the post runs; only the
  // local steps before that (signature check, WRUID.dll) are waited for.
  if (!Join(1)) Join();
  // A woken post ends at once, before the process tears down what it uses; one
  // still resolving or connecting is left to end on its own.
  if (cancellation_->postStarted) WaitForSingleObject(cancellation_->postDone, kPostStopWaitMs);
}

bool CWRReportThread::CancelRequested() const { return cancellation_->requested; }

int CWRReportThread::Run() {
  try {
    std::string channelCode;
    if (NetworkSettings* record = NetworkSettings::Instance()) {
      CXMutexGuard guard(record->lock);
      channelCode = record->channelCode;
    }

    const WruidResult wruid = ReadWruid(sources_.wruidFolder, sources_.runFolder, sources_.publisherPolicy);
    const std::string appName = SafeCall(sources_.appName);
    if (wruid.uid.empty() || appName.empty()) throw "get uid or product_name failed";

    std::string version = SafeCall(sources_.productVersion);
    if (version.empty()) version = kDefaultVersion;
    const std::string identifier = SafeCall(sources_.machineIdentifier);
    const std::string cam = identifier.empty() ? std::string() : Md5OfBuffer(identifier);

    auto posting = std::make_shared<Posting>();
    posting->cancellation = cancellation_;
    posting->host = sources_.host;
    posting->port = sources_.port;
    posting->retrySleepMs = sources_.retrySleepMs;
    posting->timeoutMs = sources_.timeoutMs;
    posting->form.AddField("app_version", version);
    posting->form.AddField("product_name", appName);
    posting->form.AddField("uid", wruid.uid);
    posting->form.AddField("app_id", kAppId);
    posting->form.AddField("cam", cam);
    posting->form.AddField("mid", SafeCall(sources_.mid));
    posting->form.AddField("url_channel", channelCode);
    if (!posting->done.get() || !cancellation_->event) return 1;
    if (cancellation_->requested) return 1;

    if (!cancellation_->postDone) return 1;
    auto* argument = new std::shared_ptr<Posting>(posting);
    const uintptr_t helper = _beginthreadex(nullptr, 0, &PostingEntry, argument, 0, nullptr);
    if (!helper) {
      delete argument;
      return 1;
    }
    cancellation_->postStarted = true;
    CloseHandle(reinterpret_cast<HANDLE>(helper));

    const HANDLE handles[2] = {posting->done.get(), cancellation_->event};
    const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) return 1;  // cancelled: the helper finishes alone
    return posting->result;
  } catch (...) {
    return 1;
  }
}

}  // namespace ferncrest
