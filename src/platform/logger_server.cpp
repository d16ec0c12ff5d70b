#include "platform/logger_server.h"

#include "platform/core/event_number.h"
#include "platform/process_reports.h"
#include "settings.h"
#include "util/core/text_ops.h"
#include "util/file_system.h"
#include "util/text.h"

namespace ferncrest {
namespace {

// Mixed into each event number; process-wide.
uint32_t g_eventSerial = 0;

constexpr int kLaunchRecord = 1;
constexpr int kActionRecord = 2;
constexpr int kCrashRecord = 4;
constexpr int kEventRecord = 6;

// The program's instance while it exists (see MadeInstance).
std::atomic<CLoggerServer*> g_madeInstance{nullptr};

DWORD MillisecondsUntil(DWORD deadline) {
  const LONG left = static_cast<LONG>(deadline - GetTickCount());
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

// Leaves a critical section at the end of a scope.
class Leaving {
 public:
  explicit Leaving(CRITICAL_SECTION& section) : section_(section) {}
  ~Leaving() { LeaveCriticalSection(&section_); }
  Leaving(const Leaving&) = delete;
  Leaving& operator=(const Leaving&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

}  // namespace

class CLoggerServer::Held {
 public:
  explicit Held(CLoggerServer& logger) : logger_(logger), owned_(logger.AcquireLock()) {}
  ~Held() {
    if (owned_) logger_.lock_.Unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // The lock is held and the logger is still there.
  explicit operator bool() const { return owned_ && !logger_.gone_; }

 private:
  CLoggerServer& logger_;
  bool owned_;
};

LoggerIdentity LoggerIdentity::FromSettings() {
  LoggerIdentity identity;
  identity.appKey = settings::kAppKey;
  identity.host = settings::kAnalyticsHost;
  identity.publicKey = settings::kAnalyticsPublicKey;
  identity.privateKey = settings::kAnalyticsPrivateKey;
  return identity;
}

CLoggerServer* CLoggerServer::GetInstance() {
  static CLoggerServer* instance = [] {
    static CLoggerServer made(DefaultKvtLibraryPlace(), LoggerIdentity::FromSettings());
    g_madeInstance = &made;
    return &made;
  }();
  return instance;
}

CLoggerServer* CLoggerServer::MadeInstance() { return g_madeInstance; }

CLoggerServer::CLoggerServer(const KvtLibraryPlace& place, const LoggerIdentity& identity)
    : identity_(identity), lock_(*new CXMutex()) {
  InitializeCriticalSection(&propertiesLock_);
  Load(place);
}

CLoggerServer::~CLoggerServer() {
  CLoggerServer* self = this;
  g_madeInstance.compare_exchange_strong(self, nullptr);
  {
    // A record in progress on another thread is finished first; later calls
    // find the logger gone.
    CXMutexGuard guard(lock_);
    gone_ = true;
    data_.reset();
    records_.reset();
    if (core_ && core_->handle && core_->kvtFree) core_->kvtFree(core_->handle);
    core_.reset();
  }
  EnterCriticalSection(&propertiesLock_);
  properties_.clear();
  LeaveCriticalSection(&propertiesLock_);
}

void CLoggerServer::Load(const KvtLibraryPlace& place) {
  HMODULE library = nullptr;
  try {
    library = LoadKvtLibrary(place, &libraryPath_);
    std::unique_ptr<CoreEntryPoints> core = ResolveCoreEntryPoints(library);
    Initialise(*core);
    core_ = std::move(core);
  } catch (const char*) {
    return;  // unloaded; the texts are for debugging only
  } catch (...) {
    return;
  }
  try {
    records_ = ResolveRecordEntryPoints(library);
  } catch (const char*) {
    records_.reset();
  }
  data_ = ResolveDataEntryPoints(library);
}

void CLoggerServer::Initialise(CoreEntryPoints& core) {
  try {
    InitialiseSteps(core);
  } catch (...) {
    // The handle of a step that failed is freed: the library would otherwise
    // keep its sender thread for a handle nobody uses.
    if (core.handle && core.kvtFree) core.kvtFree(core.handle);
    core.handle = nullptr;
    throw;
  }
}

void CLoggerServer::InitialiseSteps(CoreEntryPoints& core) {
  if (core.kvtCreate(&core.handle) != 0) throw "create KVT handle failed";
  if (core.kvtSetApplyKey(identity_.appId.c_str(), identity_.appKey.c_str()) != 0) throw "SetAppkey failed";
  if (core.kvtSetAppInfo(identity_.appName.c_str(), nullptr, nullptr) != 0) throw "SetAppInfo failed";
  if (core.kvtSetHostInfo(identity_.host.c_str(), identity_.port) != 0) throw "SetHostInfo failed";
  if (core.kvtSetSensorUrl(identity_.sensorPath.c_str()) != 0) throw "SetSensorUrl failed";
  if (core.kvtSetMidVersion) core.kvtSetMidVersion(identity_.midVersion);
  core.kvtSetPubCertificate(identity_.publicKey.c_str());
  core.kvtSetPriCcertificate(identity_.privateKey.c_str());
  if (core.kvtEnableCrashReport) core.kvtEnableCrashReport(&OnCrashDump, &core);
}

void CLoggerServer::BeginCrashReport(DWORD lockWaitMs) {
  if (crashing_) return;
  crashLockDeadline_ = GetTickCount() + lockWaitMs;
  crashing_ = true;
}

bool CLoggerServer::AcquireLock() {
  if (!crashing_) {
    lock_.Lock();
    return true;
  }
  return lock_.TryLock(MillisecondsUntil(crashLockDeadline_));
}

bool CLoggerServer::EnterProperties() {
  if (!crashing_) {
    EnterCriticalSection(&propertiesLock_);
  } else {
    // Polled: a critical section has no timed wait.
    while (!TryEnterCriticalSection(&propertiesLock_)) {
      if (MillisecondsUntil(crashLockDeadline_) == 0) return false;
      Sleep(1);
    }
  }
  if (gone_) {
    LeaveCriticalSection(&propertiesLock_);
    return false;
  }
  return true;
}

bool CLoggerServer::CanWrite() const { return records_ && core_ && core_->handle; }

void CLoggerServer::WriteText(KvtRecord record, int field, const std::string& text) {
  if (!text.empty()) records_->kvtCLTWriteData(record, field, text.data(), static_cast<int>(text.size()));
}

template <typename Fill>
bool CLoggerServer::WriteRecord(int kind, Fill fill) {
  Held held(*this);
  if (!held) return false;
  try {
    if (!CanWrite()) return false;
    KvtRecord record = nullptr;
    if (records_->kvtCLTCreate(core_->handle, kind, &record) != 0) return false;
    fill(record);
    records_->kvtCLTCommit(record);
    records_->kvtCLTFree(record);
    return true;
  } catch (...) {
    return false;
  }
}

bool CLoggerServer::ReportLaunch(int number, const std::string& a, const std::string& b, const std::string& c) {
  return WriteRecord(kLaunchRecord, [&](KvtRecord record) {
    records_->kvtCLTWriteInt(record, 1, number);
    WriteText(record, 2, a);
    WriteText(record, 3, b);
    WriteText(record, 4, c);
  });
}

bool CLoggerServer::ReportAction(const std::string& window, const std::string& action, const std::string& extra) {
  return WriteRecord(kActionRecord, [&](KvtRecord record) {
    WriteText(record, 10, window);
    WriteText(record, 11, action);
    WriteText(record, 12, extra);
  });
}

bool CLoggerServer::ReportCrash(int number, const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d, std::vector<std::string> files) {
  return WriteRecord(kCrashRecord, [&](KvtRecord record) {
    records_->kvtCLTWriteInt(record, 50, number);
    WriteText(record, 51, a);
    WriteText(record, 52, b);
    WriteText(record, 53, c);
    WriteText(record, 54, d);
    // Field 55 names a file that the library sends along with the record.
    for (const std::string& path : files)
      if (!path.empty() && FileExists(AnsiToWide(path))) WriteText(record, 55, path);
  });
}

bool CLoggerServer::TrackEvent(const std::string& name) {
  // A copy of this thread's properties: other threads may build theirs meanwhile.
  EventProperties properties;
  if (!EnterProperties()) return false;
  {
    Leaving leaving(propertiesLock_);
    properties = CurrentProperties();
  }

  return WriteRecord(kEventRecord, [&](KvtRecord record) {
    const uint32_t number = EventNumber(UnixTimeNow(), g_eventSerial);
    ++g_eventSerial;
    records_->kvtCLTSensorWriteEvent(record, name.c_str(), number);
    for (const auto& [key, value] : properties.ints)
      records_->kvtCLTSensorWriteIntProperties(record, key.c_str(), value);
    for (const auto& [key, value] : properties.bools)
      records_->kvtCLTSensorWriteBoolProperties(record, key.c_str(), value ? 1 : 0);
    for (const auto& [key, value] : properties.strings)
      records_->kvtCLTSensorWriteStringProperties(record, key.c_str(), value.c_str());
  });
}

CLoggerServer::EventProperties& CLoggerServer::CurrentProperties() { return properties_[GetCurrentThreadId()]; }

void CLoggerServer::ClearProperties() {
  if (!EnterProperties()) return;
  Leaving leaving(propertiesLock_);
  properties_.erase(GetCurrentThreadId());
}

// A second value for a name before the next ClearProperties is dropped.
void CLoggerServer::SetIntProperty(const char* name, int value) {
  if (!name || !EnterProperties()) return;
  Leaving leaving(propertiesLock_);
  CurrentProperties().ints.emplace(name, value);
}

void CLoggerServer::SetBoolProperty(const char* name, bool value) {
  if (!name || !EnterProperties()) return;
  Leaving leaving(propertiesLock_);
  CurrentProperties().bools.emplace(name, value);
}

void CLoggerServer::SetStringProperty(const char* name, const char* value) {
  if (!name || !value || !EnterProperties()) return;
  Leaving leaving(propertiesLock_);
  CurrentProperties().strings.emplace(name, value);
}

std::string CLoggerServer::CopyData(unsigned char* buffer, int length) {
  std::string result;
  if (buffer && length > 0) result.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
  if (buffer && data_->kvtDataFree) data_->kvtDataFree(buffer);
  return result;
}

std::string CLoggerServer::BuildRequestData(int mode, const std::string& data) {
  Held held(*this);
  if (!held || !data_ || !data_->kvtBuildHttpData) return std::string();
  int length = 0;
  unsigned char* buffer =
      data_->kvtBuildHttpData(mode, data.data(), static_cast<int>(data.size()), &length, 0, "/v1.1");
  return CopyData(buffer, length);
}

std::string CLoggerServer::DecryptResponse(const std::string& data) {
  Held held(*this);
  if (!held || !data_ || !data_->kvtDecryptData) return std::string();
  int length = 0;
  unsigned char* buffer = data_->kvtDecryptData(data.data(), static_cast<int>(data.size()), &length);
  return CopyData(buffer, length);
}

std::string CLoggerServer::GetMid() {
  Held held(*this);
  if (!held || !data_ || !data_->kvtMid) return std::string();
  const char* mid = data_->kvtMid();
  return mid ? std::string(mid) : std::string();
}

std::string CLoggerServer::GetMidEx(int version) {
  Held held(*this);
  if (!held || !data_ || !data_->kvtMidEx) return std::string();
  const char* mid = data_->kvtMidEx(version);
  return mid ? std::string(mid) : std::string();
}

bool CLoggerServer::Reinitialize() {
  Held held(*this);
  if (!held) return false;
  try {
    if (!core_) throw "KVT not init";
    if (!core_->handle) Initialise(*core_);
  } catch (...) {
    // Reported to nobody, as every loading failure.
  }
  return false;
}

bool CLoggerServer::Shutdown() {
  Held held(*this);
  if (held && core_ && core_->handle && core_->kvtFree) {
    core_->kvtFree(core_->handle);
    core_->handle = nullptr;
  }
  return true;
}

bool CLoggerServer::OpenUrl(const char* address) {
  if (gone_ || !data_ || !data_->kvtOpenUrl || !address || !*address) return false;
  data_->kvtOpenUrl(address);
  return true;
}

int CLoggerServer::CallExtension(const std::string&, const std::string&, int, int, int) { return 0; }

}  // namespace ferncrest
