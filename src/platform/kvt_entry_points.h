// The entry points of Kvt.dll, resolved by name after loading. Core and record
// points are required (a missing one fails loading, with its own text); the
// data points and the optional core points may be null.
#pragma once
#include <windows.h>

#include <memory>

#include "kvt/kvt.h"

namespace ferncrest {

using kvtVoid_fn = int(__cdecl*)(void);  // looked up, never called

struct CoreEntryPoints {
  KvtHandle handle = nullptr;
  kvtCreate_fn kvtCreate = nullptr;
  kvtSetApplyKey_fn kvtSetApplyKey = nullptr;
  kvtSetMidVersion_fn kvtSetMidVersion = nullptr;
  kvtSetAppInfo_fn kvtSetAppInfo = nullptr;
  kvtSetCertificate_fn kvtSetPubCertificate = nullptr;
  kvtSetCertificate_fn kvtSetPriCcertificate = nullptr;
  kvtVoid_fn kvtEnableSandbox = nullptr;
  kvtEnableCrashReport_fn kvtEnableCrashReport = nullptr;
  kvtFree_fn kvtFree = nullptr;
  kvtSetHostInfo_fn kvtSetHostInfo = nullptr;
  kvtSetSensorUrl_fn kvtSetSensorUrl = nullptr;
  kvtVoid_fn kvtSetNetProtocol = nullptr;
  kvtVoid_fn kvtSetURLVersion = nullptr;
};

struct RecordEntryPoints {
  kvtCLTCreate_fn kvtCLTCreate = nullptr;
  kvtCLTSensorWriteEvent_fn kvtCLTSensorWriteEvent = nullptr;
  kvtCLTSensorWriteIntProperties_fn kvtCLTSensorWriteIntProperties = nullptr;
  kvtCLTSensorWriteBoolProperties_fn kvtCLTSensorWriteBoolProperties = nullptr;
  kvtCLTSensorWriteStringProperties_fn kvtCLTSensorWriteStringProperties = nullptr;
  kvtCLTWriteInt_fn kvtCLTWriteInt = nullptr;
  kvtCLTWriteData_fn kvtCLTWriteData = nullptr;
  kvtCLTRecord_fn kvtCLTCommit = nullptr;
  kvtCLTRecord_fn kvtCLTFree = nullptr;
};

struct DataEntryPoints {
  kvtBuildHttpData_fn kvtBuildHttpData = nullptr;
  kvtDecryptData_fn kvtDecryptData = nullptr;
  kvtDataFree_fn kvtDataFree = nullptr;
  kvtMid_fn kvtMid = nullptr;
  kvtMidEx_fn kvtMidEx = nullptr;
  kvtOpenUrl_fn kvtOpenUrl = nullptr;
};

// Each throws its failure text (const char*) for the first missing required
// entry point.
std::unique_ptr<CoreEntryPoints> ResolveCoreEntryPoints(HMODULE library);
std::unique_ptr<RecordEntryPoints> ResolveRecordEntryPoints(HMODULE library);
// Never fails: missing points stay null.
std::unique_ptr<DataEntryPoints> ResolveDataEntryPoints(HMODULE library);

}  // namespace ferncrest
