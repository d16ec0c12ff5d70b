// Crashing processes with the crash report enabled: each writes a dump, the
// callback gets its path, and the record the callback commits reaches the
// collector with the dump before the process ends. The kinds of crash run at
// once, as processes sharing one outbox. The report ends the process in any
// case: a callback that never returns, or an allocation that fails while the
// report flushes, cannot keep it alive or end it without its exit code.
#include <gtest/gtest.h>

#include "support/analytics_collector.h"
#include "kvt_library.h"
#include "support/test_support.h"
#include "test_helpers.h"

namespace ferncrest::testing {
namespace {

struct CrashCase {
  const wchar_t* mode;
  DWORD exit_code;  // ended by the exception itself, not by a debugger
};

TEST(KvtCrash, ReportsCarryTheirDumpsToTheCollector) {
  const CrashCase cases[] = {{L"crash", 0xC0000005u}, {L"overflow", 0xC00000FDu}, {L"window", 0xC0000005u}};
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  Collector collector;
  ASSERT_TRUE(collector.Start());
  ScratchDir scratch;
  std::vector<std::wstring> commands, reports;
  std::vector<std::string> markers;
  for (const CrashCase& c : cases) {
    markers.push_back(UniqueMarker("crash"));
    reports.push_back(scratch / (std::wstring(c.mode) + L".txt"));
    commands.push_back(Quoted(FixturePath(L"kvtcrash.exe")) + L" " + c.mode + L" " + Quoted(KvtLibraryPath()) +
                       L" " + Wide(kCollectorHost) + L" " + std::to_wstring(kCollectorPort) + L" " +
                       Wide(kSensorPath) + L" " + Wide(markers.back()) + L" " + Quoted(reports.back()));
  }
  const std::vector<ChildResult> children = RunChildren(commands, 40000);

  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(Utf8(cases[i].mode));
    ASSERT_TRUE(children[i].started);
    ASSERT_TRUE(children[i].finished);
    EXPECT_EQ(children[i].exit_code, cases[i].exit_code);

    const std::wstring dump = Wide(ReadWholeFile(reports[i]));
    ASSERT_FALSE(dump.empty()) << "the callback did not run";
    EXPECT_EQ(dump.rfind(KvtDataFolder() + L"dumps\\", 0), 0u) << Utf8(dump);
    const std::string dump_bytes = ReadWholeFile(dump);
    ASSERT_GT(dump_bytes.size(), 32u);
    EXPECT_EQ(dump_bytes.substr(0, 4), "MDMP");

    // Flushed before the process ended: already there.
    const std::vector<Json::Value> records = collector.Records(markers[i]);
    ASSERT_EQ(records.size(), 1u);
    const Json::Value& record = records[0];
    EXPECT_EQ(record["kind"].asInt(), 4);
    EXPECT_EQ(record["pid"].asUInt(), children[i].process_id);
    const Json::Value& fields = record["fields"];
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0]["no"].asInt(), 50);
    EXPECT_EQ(fields[0]["int"].asInt(), 1);
    EXPECT_EQ(fields[1]["no"].asInt(), 51);
    EXPECT_EQ(fields[1]["text"].asString(), markers[i]);
    EXPECT_EQ(fields[2]["no"].asInt(), 55);
    EXPECT_EQ(fields[2]["path"].asString(), Utf8(dump));
    const Json::Value& file = fields[2]["file"];
    EXPECT_EQ(file["name"].asString(), Utf8(dump.substr(dump.find_last_of(L'\\') + 1)));
    EXPECT_EQ(file["size"].asUInt64(), dump_bytes.size());
    EXPECT_EQ(Base64Decode(file["base64"].asString()), dump_bytes);

    DeleteFileW(dump.c_str());
  }
}

std::wstring CrashCommand(const wchar_t* mode, const std::string& marker, const std::wstring& report) {
  std::wstring command = Quoted(FixturePath(L"kvtcrash.exe")) + L" " + mode + L" " + Quoted(KvtLibraryPath()) + L" " +
                         Wide(kCollectorHost) + L" " + std::to_wstring(kCollectorPort) + L" " + Wide(kSensorPath) +
                         L" " + Wide(marker);
  if (!report.empty()) command += L" " + Quoted(report);
  return command;
}

TEST(KvtCrash, ACallbackThatNeverReturnsDoesNotKeepTheProcessAlive) {
  ScratchDir scratch;
  const std::wstring report = scratch / L"hang.txt";
  const DWORD start = GetTickCount();
  const ChildResult child = RunChild(CrashCommand(L"hang", UniqueMarker("hang"), report), 60000);
  const DWORD took = GetTickCount() - start;
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0xC0000005u);
  EXPECT_LT(took, 45000u);
  const std::wstring dump = Wide(ReadWholeFile(report));
  ASSERT_FALSE(dump.empty()) << "the callback did not run";
  DeleteFileW(dump.c_str());
}

// A record of 4 MiB in a process whose address space has no free range that
// large: reading it for a send fails to allocate. The sender thread takes that
// like a failed send (the process goes on and sends it once there is room),
// and so does the crash report's flush (the process ends with the exception's
// code, not the runtime's abort).
TEST(KvtCrash, AnAllocationThatFailsWhileSendingEndsNothing) {
  Collector collector;
  ASSERT_TRUE(collector.Start());
  ScratchDir scratch;

  const std::string sent = UniqueMarker("starved");
  const ChildResult sender = RunChild(CrashCommand(L"starved", sent, L""), 40000);
  ASSERT_TRUE(sender.finished);
  EXPECT_EQ(sender.exit_code, 0u);
  std::vector<Json::Value> records;
  Collector::WaitUntil([&] { return (records = collector.Records(sent)).size() >= 2; }, 10000);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["fields"][0]["text"].asString(), sent);
  EXPECT_EQ(records[0]["fields"][1]["base64"].asString().size(), 2u << 20);
  EXPECT_EQ(records[1]["fields"][0]["text"].asString(), sent + "-after");

  const std::wstring report = scratch / L"starved-crash.txt";
  const ChildResult crashed = RunChild(CrashCommand(L"starved-crash", UniqueMarker("starved-crash"), report), 40000);
  ASSERT_TRUE(crashed.finished);
  EXPECT_EQ(crashed.exit_code, 0xC0000005u);
  // The callback ran (with or without a dump: dbghelp may fail in such a process).
  EXPECT_NE(GetFileAttributesW(report.c_str()), INVALID_FILE_ATTRIBUTES) << "the callback did not run";

  // The big record is still queued: sent by the next library user.
  KvtRun run;
  ASSERT_TRUE(run.ok());
  run.Finish();
}

}  // namespace
}  // namespace ferncrest::testing
