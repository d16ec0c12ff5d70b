// The exported C interface. Handles are checked against the live ones, so a
// stale or foreign handle gets KVT_E_HANDLE instead of a crash, and no C++
// exception leaves the library.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "address_rule.h"
#include "channel.h"
#include "crash_report.h"
#include "crypto.h"
#include "kvt.h"
#include "machine_id.h"
#include "outbox.h"
#include "record.h"
#include "win_util.h"

namespace ferncrest::kvt {
namespace {

// kvtBuildHttpData and kvtDecryptData copy at most this much.
constexpr int kMaxCopyBytes = 64 << 20;

struct Session {};

struct Handles {
  CriticalSection lock;
  std::set<Session*> sessions;
  std::set<Record*> records;

  static Handles& Instance() {
    static Handles* handles = new Handles();  // never destroyed, like the channel
    return *handles;
  }
};

template <typename Action>
int Guarded(Action action) {
  try {
    return action();
  } catch (...) {
    return KVT_E_FAILED;
  }
}

// Runs ACTION on the live record HANDLE, under the handle lock (so a
// concurrent kvtCLTFree cannot pull it away).
template <typename Action>
int WithRecord(KvtRecord handle, Action action) {
  return Guarded([&]() -> int {
    Handles& handles = Handles::Instance();
    ScopedLock lock(handles.lock);
    auto it = handles.records.find(static_cast<Record*>(handle));
    if (handle == nullptr || it == handles.records.end()) return KVT_E_HANDLE;
    action(**it);
    return KVT_OK;
  });
}

int Commit(KvtRecord handle) {
  Record copy(0);
  {
    Handles& handles = Handles::Instance();
    ScopedLock lock(handles.lock);
    auto it = handles.records.find(static_cast<Record*>(handle));
    if (handle == nullptr || it == handles.records.end()) return KVT_E_HANDLE;
    copy = **it;
  }
  // Serialised and appended outside the lock: reading an attachment may take a while.
  const ChannelConfig config = Channel::Instance().config();
  RecordOrigin origin;
  origin.id = RandomId();
  origin.time = UnixTimeNow();
  origin.process_id = ::GetCurrentProcessId();
  origin.app_id = config.app_id;
  origin.app_name = config.app_name;
  origin.mid = MachineId();
  origin.mid_version = config.mid_version;
  const std::string line = copy.ToJsonLine(origin);
  if (line.empty() || !Outbox::Instance().Append(line)) return KVT_E_FAILED;
  Channel::Instance().Wake();
  return KVT_OK;
}

unsigned char* CopyBytes(const void* bytes, int count, int* out_count) {
  if (out_count != nullptr) *out_count = 0;
  if (bytes == nullptr || out_count == nullptr || count <= 0 || count > kMaxCopyBytes) return nullptr;
  auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(count)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, bytes, static_cast<size_t>(count));
  *out_count = count;
  return copy;
}

}  // namespace
}  // namespace ferncrest::kvt

using namespace ferncrest::kvt;

extern "C" {

int __cdecl kvtCreate(KvtHandle* out) {
  if (out == nullptr) return KVT_E_ARGUMENT;
  *out = nullptr;
  return Guarded([&]() -> int {
    auto* session = new Session();
    {
      Handles& handles = Handles::Instance();
      ScopedLock lock(handles.lock);
      try {
        handles.sessions.insert(session);
      } catch (...) {
        delete session;
        throw;
      }
    }
    Channel::Instance().HandleOpened();
    *out = session;
    return KVT_OK;
  });
}

int __cdecl kvtFree(KvtHandle handle) {
  return Guarded([&]() -> int {
    Handles& handles = Handles::Instance();
    {
      ScopedLock lock(handles.lock);
      auto it = handles.sessions.find(static_cast<Session*>(handle));
      if (handle == nullptr || it == handles.sessions.end()) return KVT_E_HANDLE;
      delete *it;
      handles.sessions.erase(it);
    }
    Channel::Instance().HandleClosed();
    return KVT_OK;
  });
}

int __cdecl kvtSetApplyKey(const char* app_id, const char* app_key) {
  return Guarded([&]() -> int { return Channel::Instance().SetApplication(app_id, app_key); });
}

int __cdecl kvtSetAppInfo(const char* app_name, const void*, const void*) {
  return Guarded([&]() -> int { return Channel::Instance().SetAppName(app_name); });
}

int __cdecl kvtSetHostInfo(const char* host, int port) {
  return Guarded([&]() -> int { return Channel::Instance().SetHost(host, port); });
}

int __cdecl kvtSetSensorUrl(const char* path_and_query) {
  return Guarded([&]() -> int { return Channel::Instance().SetSensorPath(path_and_query); });
}

int __cdecl kvtSetMidVersion(int version) {
  Channel::Instance().SetMidVersion(version);
  return KVT_OK;
}

int __cdecl kvtSetPubCertificate(const char* base64_key) {
  if (base64_key == nullptr) return KVT_E_ARGUMENT;
  return Guarded([&]() -> int {
    Channel::Instance().SetKeys(base64_key, nullptr);
    return KVT_OK;
  });
}

int __cdecl kvtSetPriCcertificate(const char* base64_key) {
  if (base64_key == nullptr) return KVT_E_ARGUMENT;
  return Guarded([&]() -> int {
    Channel::Instance().SetKeys(nullptr, base64_key);
    return KVT_OK;
  });
}

int __cdecl kvtEnableCrashReport(KvtCrashCallback callback, void* context) {
  return Guarded([&]() -> int { return EnableCrashReport(callback, context) ? KVT_OK : KVT_E_FAILED; });
}

// Looked up by callers but without a function here.
int __cdecl kvtEnableSandbox(void) { return KVT_OK; }
int __cdecl kvtSetNetProtocol(void) { return KVT_OK; }
int __cdecl kvtSetURLVersion(void) { return KVT_OK; }

int __cdecl kvtCLTCreate(KvtHandle handle, int kind, KvtRecord* out) {
  if (out == nullptr) return KVT_E_ARGUMENT;
  *out = nullptr;
  return Guarded([&]() -> int {
    Handles& handles = Handles::Instance();
    ScopedLock lock(handles.lock);
    if (handle == nullptr || handles.sessions.count(static_cast<Session*>(handle)) == 0)
      return KVT_E_HANDLE;
    auto* record = new Record(kind);
    try {
      handles.records.insert(record);
    } catch (...) {
      delete record;
      throw;
    }
    *out = record;
    return KVT_OK;
  });
}

int __cdecl kvtCLTSensorWriteEvent(KvtRecord record, const char* name, unsigned int number) {
  if (name == nullptr) return KVT_E_ARGUMENT;
  return WithRecord(record, [&](Record& r) { r.SetEvent(name, number); });
}

int __cdecl kvtCLTSensorWriteIntProperties(KvtRecord record, const char* name, int value) {
  if (name == nullptr) return KVT_E_ARGUMENT;
  return WithRecord(record, [&](Record& r) { r.AddIntProperty(name, value); });
}

int __cdecl kvtCLTSensorWriteBoolProperties(KvtRecord record, const char* name, int value) {
  if (name == nullptr) return KVT_E_ARGUMENT;
  return WithRecord(record, [&](Record& r) { r.AddBoolProperty(name, value != 0); });
}

int __cdecl kvtCLTSensorWriteStringProperties(KvtRecord record, const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return KVT_E_ARGUMENT;
  return WithRecord(record, [&](Record& r) { r.AddStringProperty(name, value); });
}

int __cdecl kvtCLTWriteInt(KvtRecord record, int field, int value) {
  return WithRecord(record, [&](Record& r) { r.AddInt(field, value); });
}

int __cdecl kvtCLTWriteData(KvtRecord record, int field, const void* bytes, int count) {
  if (count < 0 || (bytes == nullptr && count > 0) || static_cast<size_t>(count) > kMaxDataBytes)
    return KVT_E_ARGUMENT;
  return Guarded([&]() -> int {
    std::string data(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return WithRecord(record, [&](Record& r) { r.AddData(field, std::move(data)); });
  });
}

int __cdecl kvtCLTCommit(KvtRecord record) {
  return Guarded([&]() -> int { return Commit(record); });
}

int __cdecl kvtCLTFree(KvtRecord record) {
  return Guarded([&]() -> int {
    Handles& handles = Handles::Instance();
    ScopedLock lock(handles.lock);
    auto it = handles.records.find(static_cast<Record*>(record));
    if (record == nullptr || it == handles.records.end()) return KVT_E_HANDLE;
    delete *it;
    handles.records.erase(it);
    return KVT_OK;
  });
}

const char* __cdecl kvtMid(void) { return MachineId(); }

const char* __cdecl kvtMidEx(int) { return MachineId(); }

int __cdecl kvtOpenUrl(const char* address) {
  if (!IsOpenableAddress(address)) return KVT_E_REFUSED;
  return Guarded([&]() -> int {
    const std::wstring wide = Utf8ToWide(address);
    if (wide.empty()) return KVT_E_REFUSED;
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32 ? KVT_OK : KVT_E_FAILED;
  });
}

unsigned char* __cdecl kvtBuildHttpData(int, const void* bytes, int count, int* out_count, int, const char*) {
  return CopyBytes(bytes, count, out_count);
}

unsigned char* __cdecl kvtDecryptData(const void* bytes, int count, int* out_count) {
  return CopyBytes(bytes, count, out_count);
}

void __cdecl kvtDataFree(void* buffer) { std::free(buffer); }

}  // extern "C"
