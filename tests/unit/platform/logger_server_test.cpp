#include "platform/logger_server.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include <cwctype>

#include "platform/event_catalogue.h"
#include "support/pretended_reparse_points.h"
#include "unit/platform/logger_test_support.h"
#include "util/file_system.h"
#include "util/text.h"
#include "util/zip_memory.h"

namespace ferncrest {
namespace {

using testing::Collector;
using testing::CollectorIdentity;
using testing::EventName;
using testing::FieldNumbers;
using testing::IntField;
using testing::Properties;
using testing::ScratchDir;
using testing::SuitePlace;
using testing::TextField;
using testing::UniqueMarker;

constexpr DWORD kDeliveryWait = 8000;

// Kvt.dll as the archive in this program's resource 105 holds it.
std::string ResourceLibrary() {
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(kKvtResourceId), kBinaryResourceType);
  HGLOBAL loaded = info ? LoadResource(self, info) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  std::string bytes;
  if (!data || !ReadZipEntryFromMemory(data, SizeofResource(self, info), "Kvt.dll", 64u << 20, &bytes)) return "";
  return bytes;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = towlower(c);
  return text;
}

class LoggerServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(collector_.Start()); }

  // Sent records containing MARKER, once the logger is gone (its end flushes).
  std::vector<Json::Value> Delivered(const std::string& marker, size_t expected) {
    std::vector<Json::Value> records;
    Collector::WaitUntil([&] { return (records = collector_.Records(marker)).size() >= expected; }, kDeliveryWait);
    return records;
  }

  ScratchDir run_;
  Collector collector_;
};

TEST_F(LoggerServerTest, LoadsKvtFromTheProgramsOwnResource) {
  CLoggerServer logger(SuitePlace(run_), CollectorIdentity());
  ASSERT_TRUE(logger.IsLoaded());
  // Loaded from its copy in the run folder; the cache gets its unpacked copy too.
  EXPECT_EQ(logger.LibraryPath(), run_.path() + L"Kvt.dll");
  EXPECT_EQ(testing::ReadWholeFile(logger.LibraryPath()), ResourceLibrary());
  EXPECT_EQ(testing::ReadWholeFile(SuitePlace(run_).cacheFolder + L"Kvt.dll"), ResourceLibrary());
  EXPECT_TRUE(FileExists(run_.path() + L"Kvt.zip"));
  const std::string mid = logger.GetMid();
  EXPECT_EQ(mid.size(), 32u) << mid;
  EXPECT_EQ(logger.CallExtension("a", "b", 1, 2, 3), 0);
  EXPECT_FALSE(logger.Reinitialize());
}

TEST_F(LoggerServerTest, RecordsCarryTheirKindAndFields) {
  const std::string marker = UniqueMarker("records");
  {
    CLoggerServer logger(SuitePlace(run_), CollectorIdentity());
    ASSERT_TRUE(logger.IsLoaded());
    EXPECT_TRUE(logger.ReportLaunch(1, marker, "", "c"));
    EXPECT_TRUE(logger.ReportAction("0001", "0003", marker));
    EXPECT_TRUE(logger.ReportCrash(4, "0001", "", marker, "d", {}));
  }
  const std::vector<Json::Value> records = Delivered(marker, 3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["kind"].asInt(), 1);
  EXPECT_EQ(FieldNumbers(records[0]), (std::vector<int>{1, 2, 4}));  // empty texts are not written
  EXPECT_EQ(IntField(records[0], 1), 1);
  EXPECT_EQ(TextField(records[0], 4), "c");
  EXPECT_EQ(records[1]["kind"].asInt(), 2);
  EXPECT_EQ(FieldNumbers(records[1]), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(TextField(records[1], 11), "0003");
  EXPECT_EQ(records[2]["kind"].asInt(), 4);
  EXPECT_EQ(FieldNumbers(records[2]), (std::vector<int>{50, 51, 53, 54}));
  EXPECT_EQ(IntField(records[2], 50), 4);
}

TEST_F(LoggerServerTest, CrashRecordAttachesOnlyFilesThatExist) {
  const std::string marker = UniqueMarker("attach");
  ScratchDir files;
  ASSERT_TRUE(testing::WriteWholeFile(files / L"dump.dmp", "MDMP" + marker));
  const std::string present = WideToAnsi(files / L"dump.dmp");
  const std::string missing = WideToAnsi(files / L"missing.dmp");
  {
    CLoggerServer logger(SuitePlace(run_), CollectorIdentity());
    EXPECT_TRUE(logger.ReportCrash(1, marker, "", "", "", {"", missing, present}));
    EXPECT_TRUE(logger.ReportCrash(1, marker, "", "", "", {missing}));
  }
  const std::vector<Json::Value> records = Delivered(marker, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(FieldNumbers(records[0]), (std::vector<int>{50, 51, 55}));
  EXPECT_EQ(TextField(records[0], 55), present);
  EXPECT_EQ(FieldNumbers(records[1]), (std::vector<int>{50, 51}));
}

TEST_F(LoggerServerTest, EventCarriesItsPropertiesByTypeThenName) {
  const std::string marker = UniqueMarker("event");
  {
    CLoggerServer logger(SuitePlace(run_), CollectorIdentity());
    logger.ClearProperties();
    logger.SetStringProperty("b", "第二");
    logger.SetStringProperty("a", marker.c_str());
    logger.SetBoolProperty("flag", true);
    logger.SetIntProperty("n", 1);
    logger.SetIntProperty("n", 2);  // dropped: the first value stays
    EXPECT_TRUE(logger.TrackEvent("vTestEvent"));
    // TrackEvent keeps the properties; the next event's ClearProperties drops them.
    EXPECT_TRUE(logger.TrackEvent("vTestEventAgain"));
    logger.ClearProperties();
    logger.SetStringProperty("a", marker.c_str());
    EXPECT_TRUE(logger.TrackEvent("vTestEventCleared"));
  }
  const std::vector<Json::Value> records = Delivered(marker, 3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["kind"].asInt(), 6);
  EXPECT_EQ(EventName(records[0]), "vTestEvent");
  EXPECT_EQ(Properties(records[0]),
            (std::vector<std::string>{"n=int:1", "flag=bool:true", "a=string:" + marker, "b=string:第二"}));
  EXPECT_EQ(Properties(records[1]), Properties(records[0]));
  EXPECT_EQ(Properties(records[2]), (std::vector<std::string>{"a=string:" + marker}));
  // Consecutive events in the same second carry consecutive serials.
  const uint32_t first = records[0]["event"]["number"].asUInt();
  const uint32_t second = records[1]["event"]["number"].asUInt();
  if (first / 100 == second / 100) {
    EXPECT_EQ((first + 1) % 100, second % 100);
  }
}

// Each thread builds its own event; none may pick up another's properties.
TEST_F(LoggerServerTest, EventsBuiltOnSeveralThreadsKeepTheirOwnProperties) {
  const std::string marker = UniqueMarker("threads");
  constexpr int kThreads = 4;
  constexpr int kEventsEach = 10;
  struct Job {
    CLoggerServer* logger;
    std::string marker;
    int index;
  };
  {
    CLoggerServer logger(SuitePlace(run_), CollectorIdentity());
    ASSERT_TRUE(logger.IsLoaded());
    Job jobs[kThreads];
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
      jobs[t] = Job{&logger, marker, t};
      threads[t] = CreateThread(
          nullptr, 0,
          [](void* parameter) WINAPI -> DWORD {
            Job* job = static_cast<Job*>(parameter);
            for (int e = 0; e < kEventsEach; ++e) {
              job->logger->ClearProperties();
              job->logger->SetIntProperty("thread", job->index);
              Sleep(1);  // give the other threads a chance to interleave
              job->logger->SetStringProperty("marker", job->marker.c_str());
              job->logger->SetIntProperty("event", e);
              job->logger->TrackEvent("vThreadEvent");
            }
            return 0;
          },
          &jobs[t], 0, nullptr);
      ASSERT_NE(threads[t], nullptr);
    }
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 20000), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
  }
  const std::vector<Json::Value> records = Delivered(marker, kThreads * kEventsEach);
  ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kEventsEach));
  std::vector<int> next(kThreads, 0);
  for (const Json::Value& record : records) {
    const std::vector<std::string> properties = Properties(record);
    ASSERT_EQ(properties.size(), 3u);
    const int thread = std::stoi(properties[1].substr(properties[1].find(':') + 1));  // "thread=int:N"
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(properties, (std::vector<std::string>{"event=int:" + std::to_string(next[thread]),
                                                    "thread=int:" + std::to_string(thread),
                                                    "marker=string:" + marker}));
    ++next[thread];
  }
}

TEST_F(LoggerServerTest, AfterShutdownNothingIsSent) {
  const std::string marker = UniqueMarker("shutdown");
  {
    CLoggerServer logger(SuitePlace(run_), CollectorIdentity());
    ASSERT_TRUE(logger.IsLoaded());
    EXPECT_TRUE(logger.ReportAction(marker, "before", ""));
    EXPECT_TRUE(logger.Shutdown());
    EXPECT_FALSE(logger.ReportAction(marker, "after", ""));
    logger.ClearProperties();
    logger.SetStringProperty("marker", marker.c_str());
    EXPECT_FALSE(logger.TrackEvent("vAfterShutdown"));
    EXPECT_FALSE(logger.ReportLaunch(1, marker, "", ""));
    EXPECT_TRUE(logger.Shutdown());  // twice is harmless
    // Reinitialize makes a new handle (and still answers false).
    EXPECT_FALSE(logger.Reinitialize());
    EXPECT_TRUE(logger.ReportAction(marker, "reinitialised", ""));
  }
  const std::vector<Json::Value> records = Delivered(marker, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(TextField(records[0], 11), "before");
  EXPECT_EQ(TextField(records[1], 11), "reinitialised");
}

// The threads of this process.
int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// A step that the library refuses leaves the logger unloaded, and the handle
// it had made is freed: the library's sender thread, which runs while a
// handle is open, is gone again.
TEST(LoggerServer, AFailedInitialisationStepFreesTheLibrarysHandle) {
  struct Case {
    const char* step;
    void (*spoil)(LoggerIdentity&);
  };
  const Case cases[] = {
      {"SetAppkey", [](LoggerIdentity& identity) { identity.appKey.clear(); }},
      {"SetHostInfo", [](LoggerIdentity& identity) { identity.host.clear(); }},
      {"SetSensorUrl", [](LoggerIdentity& identity) { identity.sensorPath = "sa?project=production"; }},
  };
  ScratchDir run;
  for (const Case& c : cases) {
    LoggerIdentity identity = CollectorIdentity();
    c.spoil(identity);
    const int before = ThreadCount();
    {
      CLoggerServer logger(SuitePlace(run), identity);
      EXPECT_FALSE(logger.IsLoaded()) << c.step;
      EXPECT_EQ(ThreadCount(), before) << c.step;
    }
    EXPECT_EQ(ThreadCount(), before) << c.step;
  }
}

struct Unloadable {
  const char* name;
  const wchar_t* resourceDll;  // null: a module without resource 105
};

class UnloadedLogger : public ::testing::TestWithParam<Unloadable> {};

// Without a usable library the service answers every call quietly.
TEST_P(UnloadedLogger, DoesNothingAndNeverThrows) {
  ScratchDir run;
  KvtLibraryPlace place = SuitePlace(run);
  ScratchDir cache;
  place.cacheFolder = cache.path() + L"Kvt\\";  // its own: another Kvt.dll may not be written there
  HMODULE module = nullptr;
  if (GetParam().resourceDll) {
    module = LoadLibraryExW(testing::FixturePath(GetParam().resourceDll).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    place.resourceModule = module;
  } else {
    place.resourceModule = GetModuleHandleW(L"kernel32.dll");
  }
  {
    CLoggerServer logger(place, CollectorIdentity());
    EXPECT_FALSE(logger.IsLoaded());
    logger.ClearProperties();
    logger.SetIntProperty("n", 1);
    EXPECT_FALSE(logger.TrackEvent("vNothing"));
    EXPECT_FALSE(logger.ReportAction("0001", "0001", ""));
    EXPECT_FALSE(logger.ReportLaunch(1, "", "", ""));
    EXPECT_FALSE(logger.ReportCrash(4, "0001", "0002", "", "", {}));
    EXPECT_EQ(logger.GetMid(), "");
    EXPECT_EQ(logger.GetMidEx(2), "");
    EXPECT_EQ(logger.BuildRequestData(0, "data"), "");
    EXPECT_EQ(logger.DecryptResponse("data"), "");
    EXPECT_FALSE(logger.OpenUrl("http://127.0.0.6/"));
    EXPECT_FALSE(logger.Reinitialize());
    EXPECT_TRUE(logger.Shutdown());
  }
  if (module) FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Archives, UnloadedLogger,
                         ::testing::Values(Unloadable{"NoResource", nullptr},
                                           Unloadable{"MissingExport", L"kvt_missing_export.dll"},
                                           Unloadable{"NoLibraryInArchive", L"kvt_no_library.dll"}),
                         [](const ::testing::TestParamInfo<Unloadable>& info) { return info.param.name; });

// What is in the platform library's cache folder (which the user's own
// programs can change) is never loaded: neither a planted library that another
// program holds open, so unpacking cannot replace it, nor a read-only one, nor
// one beside a folder where the unpacking's temporary file would go. The copy
// loaded is the run folder's, byte for byte the resource's entry.
TEST(KvtLibraryLoader, WhatLiesInTheCacheIsNeverLoaded) {
  enum class Plant { kHeldOpen, kReadOnly, kBesideAFolderNamedLikeItsTemporaryFile };
  for (Plant plant : {Plant::kHeldOpen, Plant::kReadOnly, Plant::kBesideAFolderNamedLikeItsTemporaryFile}) {
    const int number = static_cast<int>(plant);
    ScratchDir run;
    ScratchDir cache;
    KvtLibraryPlace place = SuitePlace(run);
    place.cacheFolder = cache.path() + L"Kvt\\";
    ASSERT_TRUE(CreateDirectories(place.cacheFolder));
    // A library that writes Kvt.dll.loaded beside itself when it is loaded.
    const std::wstring planted = place.cacheFolder + L"Kvt.dll";
    ASSERT_TRUE(CopyFileW(testing::FixturePath(L"markers\\msimg32.dll").c_str(), planted.c_str(), FALSE));
    const std::string plantedBytes = testing::ReadWholeFile(planted);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (plant == Plant::kHeldOpen) {
      holder = CreateFileW(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    } else if (plant == Plant::kReadOnly) {
      ASSERT_TRUE(SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      ASSERT_TRUE(CreateDirectories(planted + L".tmp"));
    }

    std::wstring path;
    HMODULE module = nullptr;
    try {
      module = LoadKvtLibrary(place, &path);
    } catch (const char* failure) {
      ADD_FAILURE() << number << ": " << failure;
    }
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(path, run.path() + L"Kvt.dll") << number;
    EXPECT_EQ(Lower(ModulePath(module)), Lower(run.path() + L"Kvt.dll")) << number;
    EXPECT_EQ(testing::ReadWholeFile(path), ResourceLibrary()) << number;
    EXPECT_FALSE(FileExists(place.cacheFolder + L"Kvt.dll.loaded")) << number;
    if (plant == Plant::kBesideAFolderNamedLikeItsTemporaryFile) {
      // The temporary file took the next name; the library was unpacked.
      EXPECT_TRUE(DirectoryExists(planted + L".tmp"));
      EXPECT_EQ(testing::ReadWholeFile(planted), ResourceLibrary());
    } else {
      EXPECT_EQ(testing::ReadWholeFile(planted), plantedBytes) << number;
      SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_FALSE(FileExists(planted + L".tmp")) << number;
    EXPECT_FALSE(FileExists(planted + L".1.tmp")) << number;
  }
}

// A copy already in the run folder (only an administrator could have put it
// there) is neither opened nor loaded: the loaded copy takes another name.
TEST(KvtLibraryLoader, AFileAlreadyInTheRunFolderIsNeitherOpenedNorLoaded) {
  ScratchDir run;
  KvtLibraryPlace place = SuitePlace(run);
  const std::wstring planted = run.path() + L"Kvt.dll";
  ASSERT_TRUE(CopyFileW(testing::FixturePath(L"markers\\msimg32.dll").c_str(), planted.c_str(), FALSE));
  std::wstring path;
  HMODULE module = nullptr;
  try {
    module = LoadKvtLibrary(place, &path);
  } catch (const char* failure) {
    ADD_FAILURE() << failure;
  }
  EXPECT_EQ(Lower(ModulePath(module)), Lower(run.path() + L"Kvt_1.dll"));
  EXPECT_EQ(testing::ReadWholeFile(path), ResourceLibrary());
  EXPECT_FALSE(FileExists(run.path() + L"Kvt.dll.loaded"));
  EXPECT_EQ(testing::ReadWholeFile(planted), testing::ReadWholeFile(testing::FixturePath(L"markers\\msimg32.dll")));
}

TEST(KvtLibraryLoader, ACacheFolderThatIsAReparsePointIsNotWritten) {
  ScratchDir run;
  ScratchDir cache;
  KvtLibraryPlace place = SuitePlace(run);
  place.cacheFolder = cache.path() + L"Kvt\\";
  ASSERT_TRUE(CreateDirectories(place.cacheFolder));
  // Wine makes no junctions: the check's reader calls the folder one.
  testing::PretendedReparsePoints junction({place.cacheFolder});
  place.attributes = testing::PretendedReparsePoints::Attributes;
  std::wstring path;
  try {
    LoadKvtLibrary(place, &path);
    ADD_FAILURE() << "loaded through a cache folder that is a reparse point";
  } catch (const char* failure) {
    EXPECT_STREQ(failure, "Create KVT cache path failed");
  }
  EXPECT_GT(testing::PretendedReparsePoints::Hits(), 0);
  EXPECT_FALSE(FileExists(place.cacheFolder + L"Kvt.dll"));
  EXPECT_FALSE(FileExists(place.cacheFolder + L"Kvt.dll.tmp"));
}

TEST(KvtLibraryLoader, NamesTheStepThatFailed) {
  ScratchDir run;
  struct Case {
    KvtLibraryPlace place;
    const char* failure;
  } cases[] = {
      {KvtLibraryPlace{nullptr, run.path(), run.path() + L"Kvt\\"}, "Get module handle failed"},
      {KvtLibraryPlace{GetModuleHandleW(L"kernel32.dll"), run.path(), run.path() + L"Kvt\\"},
       "KVT not found resource"},
      {KvtLibraryPlace{GetModuleHandleW(nullptr), L"", run.path() + L"Kvt\\"}, "Save KVT resource failed"},
      {KvtLibraryPlace{GetModuleHandleW(nullptr), run.path() + L"missing\\", run.path() + L"Kvt\\"},
       "Save KVT resource failed"},
      {KvtLibraryPlace{GetModuleHandleW(nullptr), run.path(), L""}, "Create KVT cache path failed"},
  };
  for (const Case& c : cases) {
    std::wstring path;
    try {
      LoadKvtLibrary(c.place, &path);
      ADD_FAILURE() << "loaded; expected " << c.failure;
    } catch (const char* failure) {
      EXPECT_STREQ(failure, c.failure);
    }
  }
}

}  // namespace
}  // namespace ferncrest
