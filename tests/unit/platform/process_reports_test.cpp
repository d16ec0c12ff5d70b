#include "platform/process_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/platform/logger_test_support.h"
#include "util/core/text_ops.h"
#include "util/file_system.h"
#include "util/text.h"

namespace ferncrest {
namespace {

using testing::Collector;
using testing::EventName;
using testing::FieldNumbers;
using testing::IntField;
using testing::Properties;
using testing::TextField;
using testing::UniqueMarker;

struct LoggerRun {
  bool finished = false;
  DWORD pid = 0;
  int64_t started = 0;  // Unix time
  DWORD exitCode = 0;
  DWORD took = 0;  // milliseconds from the start to the end of the process
  std::string output;
};

// One run of loggerrun.exe, which reports through the real logger service.
LoggerRun RunLoggerProgram(const std::wstring& mode, const std::string& name) {
  LoggerRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process = {};
  const std::wstring program = testing::FixturePath(L"loggerrun.exe");
  std::wstring command = L"\"" + program + L"\" " + mode + L" \"" + Utf8ToWide(name) + L"\"";
  const bool started = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  CloseHandle(write);
  if (started) {
    run.pid = process.dwProcessId;
    run.started = UnixTimeNow();
    run.took = INFINITE;
    // The pipe may stay open after the program ended (a wine service it
    // woke can inherit its end): read what is there until the program has
    // ended, never waiting on the pipe itself, 20 s at most.
    const DWORD begun = GetTickCount();
    char buffer[256];
    for (;;) {
      DWORD available = 0, got = 0;
      if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer has gone
      if (available > 0) {
        if (!ReadFile(read, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr)) break;
        run.output.append(buffer, got);
        continue;
      }
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
        if (run.took == INFINITE) run.took = GetTickCount() - begun;
        // Whatever it wrote before ending is in the pipe by now.
        if (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0) continue;
        break;
      }
      if (GetTickCount() - begun > 20000) break;
      Sleep(20);
    }
    run.finished = WaitForSingleObject(process.hProcess, 1000) == WAIT_OBJECT_0;
    if (run.finished && run.took == INFINITE) run.took = GetTickCount() - begun;  // the pipe closed first
    if (run.finished) {
      GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
      TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read);
  return run;
}

// The records a run sent, in the order it committed them. Process ids come
// round again (also from runs of earlier test sessions still in the outbox),
// so the record time must fit too.
std::vector<Json::Value> RecordsOf(Collector& collector, const LoggerRun& run, size_t expected, DWORD wait = 10000) {
  const std::string marker = "\"pid\":" + std::to_string(run.pid) + ",";
  std::vector<Json::Value> records;
  auto collect = [&] {
    records.clear();
    for (const Json::Value& record : collector.Records(marker))
      if (record["time"].asInt64() >= run.started - 2) records.push_back(record);
    return records.size() >= expected;
  };
  Collector::WaitUntil(collect, wait);
  return records;
}

void ExpectStartReport(const std::vector<Json::Value>& records, const std::string& name) {
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(EventName(records[0]), "pSoftInstall");
  EXPECT_EQ(Properties(records[0]),
            (std::vector<std::string>{"download_time=int:42", "is_first_install=bool:true",
                                      "install_type=string:安装器", "parent_app_name=string:explorer.exe",
                                      "soft_package_name=string:" + name}));
  EXPECT_EQ(records[1]["kind"].asInt(), 1);
  EXPECT_EQ(FieldNumbers(records[1]), std::vector<int>{1});
  EXPECT_EQ(IntField(records[1], 1), 1);
  EXPECT_EQ(records[2]["kind"].asInt(), 4);
  EXPECT_EQ(FieldNumbers(records[2]), (std::vector<int>{50, 51, 52, 53}));
  EXPECT_EQ(IntField(records[2], 50), 4);
  EXPECT_EQ(TextField(records[2], 51), "0001");
  EXPECT_EQ(TextField(records[2], 52), "0001");
  EXPECT_EQ(TextField(records[2], 53), name);
}

void ExpectQuitRecord(const Json::Value& record) {
  EXPECT_EQ(record["kind"].asInt(), 4);
  EXPECT_EQ(FieldNumbers(record), (std::vector<int>{50, 51, 52}));
  EXPECT_EQ(IntField(record, 50), 4);
  EXPECT_EQ(TextField(record, 51), "0001");
  EXPECT_EQ(TextField(record, 52), "0002");
}

TEST(ProcessReports, ARunSendsTheStartReportThenTheQuitReport) {
  Collector collector;
  ASSERT_TRUE(collector.Start());
  const std::string name = UniqueMarker("费恩克雷斯特安装器");
  const LoggerRun run = RunLoggerProgram(L"report", name);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.output.substr(0, 6), "loaded") << run.output;

  const std::vector<Json::Value> records = RecordsOf(collector, run, 5);
  ASSERT_EQ(records.size(), 5u);
  ExpectStartReport(records, name);
  ExpectQuitRecord(records[3]);
  EXPECT_EQ(EventName(records[4]), "vSoftQuit");
  EXPECT_EQ(Properties(records[4]), std::vector<std::string>{"event_name=string:软件退出"});
}

// The four records of a crash report, from records[3] on.
void ExpectCrashReport(const std::vector<Json::Value>& records) {
  ASSERT_GE(records.size(), 7u);
  const Json::Value& crash = records[3];
  EXPECT_EQ(crash["kind"].asInt(), 4);
  EXPECT_EQ(FieldNumbers(crash), (std::vector<int>{50, 51, 52, 55}));
  EXPECT_EQ(IntField(crash, 50), 1);
  EXPECT_EQ(TextField(crash, 51), "0001");
  EXPECT_EQ(TextField(crash, 52), "0001");
  const std::wstring dump = AnsiToWide(TextField(crash, 55));
  EXPECT_TRUE(FileExists(dump)) << TextField(crash, 55);
  EXPECT_GT(FileSize(dump), 0u);
  ExpectQuitRecord(records[4]);
  EXPECT_EQ(EventName(records[5]), "vSoftDump");
  EXPECT_TRUE(Properties(records[5]).empty());
  EXPECT_EQ(EventName(records[6]), "vSoftQuit");
  EXPECT_EQ(Properties(records[6]), std::vector<std::string>{"event_name=string:软件崩溃"});
}

TEST(ProcessReports, ACrashSendsTheDumpTheQuitRecordAndBothEvents) {
  Collector collector;
  ASSERT_TRUE(collector.Start());
  const std::string name = UniqueMarker("crash");
  const LoggerRun run = RunLoggerProgram(L"crash", name);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0xC0000005u);

  const std::vector<Json::Value> records = RecordsOf(collector, run, 7);
  ASSERT_EQ(records.size(), 7u);
  ExpectStartReport(records, name);
  ExpectCrashReport(records);
}

// Whatever holds the logger when the crash comes, the process ends with the
// exception's code within a few seconds: the report is written where the
// logger can be had (a lock held by the crashing thread itself is no
// obstacle), skipped after the logger's wait for a lock that another thread
// keeps, after Shutdown and after the logger is gone (so are the event and
// action reported through it then). Everything written was flushed before
// the end.
TEST(ProcessReports, ACrashEndsTheProcessWhateverHoldsTheLogger) {
  struct Case {
    const wchar_t* mode;
    bool reported;
  };
  const Case cases[] = {
      {L"crash-worker", true},         {L"crash-holding-lock", true},  {L"crash-lock-held", false},
      {L"crash-after-shutdown", false}, {L"crash-at-exit", false},
  };
  Collector collector;
  ASSERT_TRUE(collector.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.mode));
    const std::string name = UniqueMarker("crash");
    const LoggerRun run = RunLoggerProgram(c.mode, name);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0xC0000005u);
    EXPECT_LT(run.took, 20000u);  // the logger's own wait, well before the library's 30 s
    const bool atExit = std::wstring(c.mode) == L"crash-at-exit";
    const size_t expected = c.reported ? 7 : atExit ? 5 : 3;
    const std::vector<Json::Value> records = RecordsOf(collector, run, expected + 1, 1000);
    ASSERT_EQ(records.size(), expected);
    ExpectStartReport(records, name);
    if (c.reported) ExpectCrashReport(records);
    if (atExit) ExpectQuitRecord(records[3]);
  }
}

// What could not be sent in one run goes with the next, once.
TEST(ProcessReports, RecordsOfARunWithoutCollectorArriveWithTheNextRun) {
  const std::string first = UniqueMarker("offline");
  const LoggerRun offline = RunLoggerProgram(L"report", first);
  ASSERT_TRUE(offline.finished);

  Collector collector;
  ASSERT_TRUE(collector.Start());
  const std::string second = UniqueMarker("online");
  const LoggerRun online = RunLoggerProgram(L"report", second);
  ASSERT_TRUE(online.finished);

  EXPECT_EQ(RecordsOf(collector, online, 5).size(), 5u);
  const std::vector<Json::Value> late = RecordsOf(collector, offline, 5);
  ASSERT_EQ(late.size(), 5u);
  ExpectStartReport(late, first);
  EXPECT_EQ(RecordsOf(collector, offline, 6, 500).size(), 5u) << "sent once";
}

}  // namespace
}  // namespace ferncrest
