/*
 * Looks up the exports of an already loaded library and returns them as three tables of function
 * pointers. Each resolver creates its table and fills it name by name, through Find where an
 * export may be absent and through Require where its absence must stop loading. Nothing in the
 * library is called here, and the module is neither loaded nor freed, so the pointers hold only as
 * long as the caller keeps it loaded.
 */
#include "platform/kvt_entry_points.h"

namespace ferncrest {
namespace {

// Fn is deduced from the field, and nothing checks it against the real export: a wrong signature
// in the table would go unnoticed here. A missing name stores null.
template <typename Fn>
void Find(HMODULE library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Throws the literal itself, so a handler has to catch const char*, not std::exception; the text
// outlives the unwinding.
template <typename Fn>
void Require(HMODULE library, const char* name, Fn* out, const char* failure) {
  Find(library, name, out);
  if (!*out) throw failure;
}

}  // namespace

// Lookups run in the order written, so with several exports missing the first required one decides
// the text thrown. The handle field is left null.
std::unique_ptr<CoreEntryPoints> ResolveCoreEntryPoints(HMODULE library) {
  auto core = std::make_unique<CoreEntryPoints>();
  Require(library, "kvtCreate", &core->kvtCreate, "Get kvtCreate address failed");
  Require(library, "kvtSetApplyKey", &core->kvtSetApplyKey, "Get kvtSetAppKey address failed");
  Find(library, "kvtSetMidVersion", &core->kvtSetMidVersion);
  Require(library, "kvtSetAppInfo", &core->kvtSetAppInfo, "Get kvtSetAppInfo address failed");
  Require(library, "kvtSetPubCertificate", &core->kvtSetPubCertificate, "Get kvtSetPubCertificate address failed");
  Require(library, "kvtSetPriCcertificate", &core->kvtSetPriCcertificate,
          "Get kvtSetPriCcertificate address failed");
  // Optional points such as these three need a null test before any call.
  Find(library, "kvtEnableSandbox", &core->kvtEnableSandbox);
  Find(library, "kvtEnableCrashReport", &core->kvtEnableCrashReport);
  Find(library, "kvtFree", &core->kvtFree);
  Require(library, "kvtSetHostInfo", &core->kvtSetHostInfo, "Get kvtSetHostInfo address failed");
  Require(library, "kvtSetSensorUrl", &core->kvtSetSensorUrl, "Get kvtSetSensorUrl failed");
  Find(library, "kvtSetNetProtocol", &core->kvtSetNetProtocol);
  Find(library, "kvtSetURLVersion", &core->kvtSetURLVersion);
  return core;
}

// A throw midway releases the table through its unique_ptr: if kvtCLTCommit is missing, seven
// fields are already filled, yet the caller receives no table at all.
std::unique_ptr<RecordEntryPoints> ResolveRecordEntryPoints(HMODULE library) {
  auto records = std::make_unique<RecordEntryPoints>();
  Require(library, "kvtCLTCreate", &records->kvtCLTCreate, "Get kvtCLTCreate address error");
  Require(library, "kvtCLTSensorWriteEvent", &records->kvtCLTSensorWriteEvent,
          "Get kvtCLTSensorWriteEvent address error");
  Require(library, "kvtCLTSensorWriteIntProperties", &records->kvtCLTSensorWriteIntProperties,
          "Get kvtCLTSensorWriteIntProperties address error");
  Require(library, "kvtCLTSensorWriteBoolProperties", &records->kvtCLTSensorWriteBoolProperties,
          "Get kvtCLTSensorWriteBoolProperties address error");
  Require(library, "kvtCLTSensorWriteStringProperties", &records->kvtCLTSensorWriteStringProperties,
          "Get kvtCLTSensorWriteStringProperties address error");
  Require(library, "kvtCLTWriteInt", &records->kvtCLTWriteInt, "Get kvtCLTWriteInt address error");
  Require(library, "kvtCLTWriteData", &records->kvtCLTWriteData, "Get kvtCLTWriteData address error");
  Require(library, "kvtCLTCommit", &records->kvtCLTCommit, "Get kvtCLTCommit address error");
  Require(library, "kvtCLTFree", &records->kvtCLTFree, "Get kvtCLTFree address error");
  return records;
}

// The table itself is returned even when every lookup fails, so callers test the single fields,
// not the returned pointer.
std::unique_ptr<DataEntryPoints> ResolveDataEntryPoints(HMODULE library) {
  auto data = std::make_unique<DataEntryPoints>();
  Find(library, "kvtBuildHttpData", &data->kvtBuildHttpData);
  Find(library, "kvtDecryptData", &data->kvtDecryptData);
  Find(library, "kvtDataFree", &data->kvtDataFree);
  Find(library, "kvtMid", &data->kvtMid);
  Find(library, "kvtMidEx", &data->kvtMidEx);
  Find(library, "kvtOpenUrl", &data->kvtOpenUrl);
  return data;
}

}  // namespace ferncrest
