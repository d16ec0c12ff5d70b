/* Kvt.dll: analytics records and events, crash reports and the machine id.
 *
 * Every export uses the C calling convention (cdecl) and an undecorated name.
 * Texts are narrow and zero-terminated (UTF-8 expected); a status of 0 means
 * success. Callers usually load the library at run time, so the pointer types
 * below are what GetProcAddress results are cast to. */
#ifndef KVT_KVT_H
#define KVT_KVT_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KVT_OK = 0,
  KVT_E_ARGUMENT = 1, /* null or malformed argument */
  KVT_E_HANDLE = 2,   /* not a live library or record handle */
  KVT_E_REFUSED = 3,  /* kvtOpenUrl: not an http or https address */
  KVT_E_FAILED = 4    /* the system refused (file, shell, memory) */
};

typedef void* KvtHandle;
typedef void* KvtRecord;
/* Called once after a crash dump was written, on the crashing thread (on a
 * helper thread after a stack overflow). */
typedef void(__cdecl* KvtCrashCallback)(void* context, const wchar_t* dump_path);

int __cdecl kvtCreate(KvtHandle* out);
int __cdecl kvtFree(KvtHandle handle);
int __cdecl kvtSetApplyKey(const char* app_id, const char* app_key);
int __cdecl kvtSetAppInfo(const char* app_name, const void* reserved1, const void* reserved2);
int __cdecl kvtSetHostInfo(const char* host, int port);
int __cdecl kvtSetSensorUrl(const char* path_and_query);
int __cdecl kvtSetMidVersion(int version);
int __cdecl kvtSetPubCertificate(const char* base64_key);
int __cdecl kvtSetPriCcertificate(const char* base64_key);
int __cdecl kvtEnableCrashReport(KvtCrashCallback callback, void* context);
int __cdecl kvtEnableSandbox(void);
int __cdecl kvtSetNetProtocol(void);
int __cdecl kvtSetURLVersion(void);

int __cdecl kvtCLTCreate(KvtHandle handle, int kind, KvtRecord* out);
int __cdecl kvtCLTSensorWriteEvent(KvtRecord record, const char* name, unsigned int number);
int __cdecl kvtCLTSensorWriteIntProperties(KvtRecord record, const char* name, int value);
int __cdecl kvtCLTSensorWriteBoolProperties(KvtRecord record, const char* name, int value);
int __cdecl kvtCLTSensorWriteStringProperties(KvtRecord record, const char* name, const char* value);
int __cdecl kvtCLTWriteInt(KvtRecord record, int field, int value);
int __cdecl kvtCLTWriteData(KvtRecord record, int field, const void* bytes, int count);
int __cdecl kvtCLTCommit(KvtRecord record);
int __cdecl kvtCLTFree(KvtRecord record);

const char* __cdecl kvtMid(void);
const char* __cdecl kvtMidEx(int version);
int __cdecl kvtOpenUrl(const char* address);

unsigned char* __cdecl kvtBuildHttpData(int mode, const void* bytes, int count, int* out_count, int reserved,
                                        const char* version_path);
unsigned char* __cdecl kvtDecryptData(const void* bytes, int count, int* out_count);
void __cdecl kvtDataFree(void* buffer);

typedef int(__cdecl* kvtCreate_fn)(KvtHandle*);
typedef int(__cdecl* kvtFree_fn)(KvtHandle);
typedef int(__cdecl* kvtSetApplyKey_fn)(const char*, const char*);
typedef int(__cdecl* kvtSetAppInfo_fn)(const char*, const void*, const void*);
typedef int(__cdecl* kvtSetHostInfo_fn)(const char*, int);
typedef int(__cdecl* kvtSetSensorUrl_fn)(const char*);
typedef int(__cdecl* kvtSetMidVersion_fn)(int);
typedef int(__cdecl* kvtSetCertificate_fn)(const char*);
typedef int(__cdecl* kvtEnableCrashReport_fn)(KvtCrashCallback, void*);
typedef int(__cdecl* kvtCLTCreate_fn)(KvtHandle, int, KvtRecord*);
typedef int(__cdecl* kvtCLTSensorWriteEvent_fn)(KvtRecord, const char*, unsigned int);
typedef int(__cdecl* kvtCLTSensorWriteIntProperties_fn)(KvtRecord, const char*, int);
typedef int(__cdecl* kvtCLTSensorWriteBoolProperties_fn)(KvtRecord, const char*, int);
typedef int(__cdecl* kvtCLTSensorWriteStringProperties_fn)(KvtRecord, const char*, const char*);
typedef int(__cdecl* kvtCLTWriteInt_fn)(KvtRecord, int, int);
typedef int(__cdecl* kvtCLTWriteData_fn)(KvtRecord, int, const void*, int);
typedef int(__cdecl* kvtCLTRecord_fn)(KvtRecord); /* kvtCLTCommit, kvtCLTFree */
typedef const char*(__cdecl* kvtMid_fn)(void);
typedef const char*(__cdecl* kvtMidEx_fn)(int);
typedef int(__cdecl* kvtOpenUrl_fn)(const char*);
typedef unsigned char*(__cdecl* kvtBuildHttpData_fn)(int, const void*, int, int*, int, const char*);
typedef unsigned char*(__cdecl* kvtDecryptData_fn)(const void*, int, int*);
typedef void(__cdecl* kvtDataFree_fn)(void*);

#ifdef __cplusplus
}
#endif

#endif
