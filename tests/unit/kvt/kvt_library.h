// Kvt.dll loaded the way its real caller loads it: LoadLibraryW by full path
// and GetProcAddress for every export.
#pragma once

#include <windows.h>

#include <string>

#include "../../../kvt/kvt.h"
#include "support/analytics_collector.h"

namespace ferncrest::testing {

// What the library is told (besides the collector's address).
constexpr const char* kSensorPath = "/sa?project=production";
constexpr const char* kAppId = "56426726";
constexpr const char* kAppKey = "3f7b9e216d4c4a8bb05e92c7d14e6a3f";
constexpr const char* kAppName = "win_installer";

struct KvtLibrary {
  HMODULE module = nullptr;
  kvtCreate_fn create = nullptr;
  kvtFree_fn free = nullptr;
  kvtSetApplyKey_fn set_apply_key = nullptr;
  kvtSetAppInfo_fn set_app_info = nullptr;
  kvtSetHostInfo_fn set_host_info = nullptr;
  kvtSetSensorUrl_fn set_sensor_url = nullptr;
  kvtSetMidVersion_fn set_mid_version = nullptr;
  kvtSetCertificate_fn set_pub_certificate = nullptr;
  kvtSetCertificate_fn set_pri_certificate = nullptr;
  kvtEnableCrashReport_fn enable_crash_report = nullptr;
  kvtCLTCreate_fn record_create = nullptr;
  kvtCLTSensorWriteEvent_fn write_event = nullptr;
  kvtCLTSensorWriteIntProperties_fn write_int_property = nullptr;
  kvtCLTSensorWriteBoolProperties_fn write_bool_property = nullptr;
  kvtCLTSensorWriteStringProperties_fn write_string_property = nullptr;
  kvtCLTWriteInt_fn write_int = nullptr;
  kvtCLTWriteData_fn write_data = nullptr;
  kvtCLTRecord_fn commit = nullptr;
  kvtCLTRecord_fn record_free = nullptr;
  kvtMid_fn mid = nullptr;
  kvtMidEx_fn mid_ex = nullptr;
  kvtOpenUrl_fn open_url = nullptr;
  kvtBuildHttpData_fn build_http_data = nullptr;
  kvtDecryptData_fn decrypt_data = nullptr;
  kvtDataFree_fn data_free = nullptr;
  bool complete = false;  // every export was found

  // Loaded once per process and never unloaded, like the real caller does.
  static const KvtLibrary& Get();

  int WriteText(KvtRecord record, int field, const std::string& text) const {
    return write_data(record, field, text.data(), static_cast<int>(text.size()));
  }
};

std::wstring KvtLibraryPath();

// A library handle configured for the collector; freed (flushing) on scope exit.
class KvtRun {
 public:
  KvtRun();
  ~KvtRun() { Finish(); }
  KvtRun(const KvtRun&) = delete;
  KvtRun& operator=(const KvtRun&) = delete;

  KvtHandle handle() const { return handle_; }
  bool ok() const { return ok_; }
  // kvtFree; returns the time it took in milliseconds.
  DWORD Finish();

  // Commits a record of KIND with field 10 = TEXT.
  bool CommitText(int kind, const std::string& text) const;

 private:
  KvtHandle handle_ = nullptr;
  bool ok_ = false;
};

// %APPDATA%\VelmorPkg\KvtData\ (the library's own folder).
std::wstring KvtDataFolder();

// A text no earlier run has used, for finding one test's records.
std::string UniqueMarker(const char* what);

}  // namespace ferncrest::testing
