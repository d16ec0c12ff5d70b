#include "kvt_library.h"

#include <shlobj.h>

#include <cstdio>

#include "support/test_support.h"

namespace ferncrest::testing {
namespace {

template <typename T>
void Resolve(HMODULE module, const char* name, T* out, bool* complete) {
  *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (*out == nullptr) *complete = false;
}

KvtLibrary Load() {
  KvtLibrary lib;
  lib.module = LoadLibraryW(KvtLibraryPath().c_str());
  if (lib.module == nullptr) return lib;
  bool complete = true;
  HMODULE m = lib.module;
  Resolve(m, "kvtCreate", &lib.create, &complete);
  Resolve(m, "kvtFree", &lib.free, &complete);
  Resolve(m, "kvtSetApplyKey", &lib.set_apply_key, &complete);
  Resolve(m, "kvtSetAppInfo", &lib.set_app_info, &complete);
  Resolve(m, "kvtSetHostInfo", &lib.set_host_info, &complete);
  Resolve(m, "kvtSetSensorUrl", &lib.set_sensor_url, &complete);
  Resolve(m, "kvtSetMidVersion", &lib.set_mid_version, &complete);
  Resolve(m, "kvtSetPubCertificate", &lib.set_pub_certificate, &complete);
  Resolve(m, "kvtSetPriCcertificate", &lib.set_pri_certificate, &complete);
  Resolve(m, "kvtEnableCrashReport", &lib.enable_crash_report, &complete);
  Resolve(m, "kvtCLTCreate", &lib.record_create, &complete);
  Resolve(m, "kvtCLTSensorWriteEvent", &lib.write_event, &complete);
  Resolve(m, "kvtCLTSensorWriteIntProperties", &lib.write_int_property, &complete);
  Resolve(m, "kvtCLTSensorWriteBoolProperties", &lib.write_bool_property, &complete);
  Resolve(m, "kvtCLTSensorWriteStringProperties", &lib.write_string_property, &complete);
  Resolve(m, "kvtCLTWriteInt", &lib.write_int, &complete);
  Resolve(m, "kvtCLTWriteData", &lib.write_data, &complete);
  Resolve(m, "kvtCLTCommit", &lib.commit, &complete);
  Resolve(m, "kvtCLTFree", &lib.record_free, &complete);
  Resolve(m, "kvtMid", &lib.mid, &complete);
  Resolve(m, "kvtMidEx", &lib.mid_ex, &complete);
  Resolve(m, "kvtOpenUrl", &lib.open_url, &complete);
  Resolve(m, "kvtBuildHttpData", &lib.build_http_data, &complete);
  Resolve(m, "kvtDecryptData", &lib.decrypt_data, &complete);
  Resolve(m, "kvtDataFree", &lib.data_free, &complete);
  lib.complete = complete;
  return lib;
}

}  // namespace

const KvtLibrary& KvtLibrary::Get() {
  static const KvtLibrary lib = Load();
  return lib;
}

std::wstring KvtLibraryPath() { return FixturePath(L"Kvt.dll"); }

KvtRun::KvtRun() {
  const KvtLibrary& lib = KvtLibrary::Get();
  if (!lib.complete) return;
  ok_ = lib.create(&handle_) == KVT_OK && handle_ != nullptr && lib.set_apply_key(kAppId, kAppKey) == KVT_OK &&
        lib.set_app_info(kAppName, nullptr, nullptr) == KVT_OK &&
        lib.set_host_info(kCollectorHost, kCollectorPort) == KVT_OK && lib.set_sensor_url(kSensorPath) == KVT_OK;
  lib.set_mid_version(2);
}

DWORD KvtRun::Finish() {
  if (handle_ == nullptr) return 0;
  const DWORD start = GetTickCount();
  KvtLibrary::Get().free(handle_);
  handle_ = nullptr;
  return GetTickCount() - start;
}

bool KvtRun::CommitText(int kind, const std::string& text) const {
  const KvtLibrary& lib = KvtLibrary::Get();
  KvtRecord record = nullptr;
  if (lib.record_create(handle_, kind, &record) != KVT_OK) return false;
  const bool ok = lib.WriteText(record, 10, text) == KVT_OK && lib.commit(record) == KVT_OK;
  return lib.record_free(record) == KVT_OK && ok;
}

std::wstring KvtDataFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return std::wstring();
  std::wstring path = base;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"VelmorPkg\\KvtData\\";
}

std::string UniqueMarker(const char* what) {
  static LONG counter = 0;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  char text[128];
  snprintf(text, sizeof text, "%s-%lu-%08lx%08lx-%ld", what, GetCurrentProcessId(), now.dwHighDateTime,
           now.dwLowDateTime, InterlockedIncrement(&counter));
  return text;
}

}  // namespace ferncrest::testing
