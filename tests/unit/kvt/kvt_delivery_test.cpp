// The outbox: a batch leaves it only after a 2xx answer, what is not sent
// survives into the next run (and process), and kvtFree never waits long.
#include <gtest/gtest.h>

#include "support/analytics_collector.h"
#include "kvt_library.h"
#include "support/test_support.h"
#include "test_helpers.h"

namespace ferncrest::testing {
namespace {

class KvtDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.complete) << "Kvt.dll or one of its exports is missing";
    ASSERT_TRUE(collector.Start());
  }

  size_t Accepted(const std::string& marker) { return collector.Records(marker).size(); }
  size_t Offered(const std::string& marker) { return collector.Records(marker, false).size(); }

  const KvtLibrary& lib = KvtLibrary::Get();
  Collector collector;
};

TEST_F(KvtDelivery, RejectedBatchStaysAndArrivesOnceOnALaterFlush) {
  const std::string marker = UniqueMarker("rejected");
  collector.Answer(500);
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.CommitText(2, marker));
  }
  EXPECT_GE(Offered(marker), 1u);
  EXPECT_EQ(Accepted(marker), 0u);

  collector.Answer(200);
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
  }
  EXPECT_EQ(Accepted(marker), 1u);

  // Sent means gone: a further run does not send it again.
  const std::string later = UniqueMarker("after");
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.CommitText(2, later));
  }
  EXPECT_EQ(Accepted(later), 1u);
  EXPECT_EQ(Accepted(marker), 1u);
}

TEST_F(KvtDelivery, RecordOfARunWithoutCollectorArrivesOnceFromTheNextProcess) {
  const std::string marker = UniqueMarker("offline");
  collector.Stop();
  const std::wstring command = Quoted(FixturePath(L"kvtcrash.exe")) + L" commit " + Quoted(KvtLibraryPath()) + L" " +
                               Wide(kCollectorHost) + L" " + std::to_wstring(kCollectorPort) + L" " +
                               Wide(kSensorPath) + L" " + Wide(marker);
  const DWORD start = GetTickCount();
  const ChildResult child = RunChild(command, 20000);
  ASSERT_TRUE(child.started);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0u);
  EXPECT_LT(GetTickCount() - start, 8000u);

  ASSERT_TRUE(collector.Start());
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    // The new run's sender sends the backlog by itself, before any flush.
    EXPECT_TRUE(Collector::WaitUntil([&] { return Accepted(marker) >= 1; }, 5000));
  }
  const std::vector<Json::Value> records = collector.Records(marker);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["pid"].asUInt(), child.process_id);
  EXPECT_EQ(records[0]["kind"].asInt(), 2);
}

TEST_F(KvtDelivery, FreeReturnsInTimeWhenTheCollectorNeverAnswers) {
  const std::string marker = UniqueMarker("silent");
  collector.Hang();
  DWORD took = 0;
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.CommitText(2, marker));
    // A batch is held unanswered (this record, or older ones ahead of it).
    ASSERT_TRUE(Collector::WaitUntil([&] { return !collector.Requests().empty(); }, 5000));
    took = run.Finish();
  }
  EXPECT_LT(took, 2500u);
  EXPECT_EQ(Accepted(marker), 0u);

  // The unanswered record was not lost: it arrives once when the collector answers.
  collector.Stop();
  collector.Answer(200);
  ASSERT_TRUE(collector.Start());
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(Collector::WaitUntil([&] { return Accepted(marker) >= 1; }, 15000));
  }
  EXPECT_EQ(Accepted(marker), 1u);
}

TEST_F(KvtDelivery, DamagedOutboxLinesAreDropped) {
  const std::wstring outbox = KvtDataFolder() + L"outbox.jsonl";
  {
    HANDLE file = CreateFileW(outbox.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Cut, not JSON, trailing garbage, and a last line without its end.
    const std::string damage = "{\"broken\": \nnot json at all\n{\"a\":1}garbage\n\xff\xfe{\n{\"half\":\"";
    DWORD written = 0;
    WriteFile(file, damage.data(), static_cast<DWORD>(damage.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, damage.size());
  }
  const std::string marker = UniqueMarker("damaged");
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.CommitText(2, marker));
  }
  EXPECT_EQ(Accepted(marker), 1u);
  for (const CollectedRequest& request : collector.Requests()) {
    EXPECT_FALSE(BatchRecords(request.body).empty()) << request.body.substr(0, 200);
    EXPECT_EQ(request.body.find("broken"), std::string::npos);
    EXPECT_EQ(request.body.find("garbage"), std::string::npos);
  }
  const std::string rest = ReadWholeFile(outbox);
  EXPECT_EQ(rest.find("broken"), std::string::npos);
  EXPECT_EQ(rest.find("half"), std::string::npos);
}

// Sent lines are cut from the front by writing the rest into a temporary file
// that replaces the outbox. That file is always a new one: a file planted
// under its name (here a read-only one) and a folder under the next name are
// passed over and left as they were.
TEST_F(KvtDelivery, CuttingTheOutboxNeverOpensWhatHoldsItsTemporaryName) {
  const std::wstring folder = KvtDataFolder();
  const std::wstring planted = folder + L"outbox.jsonl.tmp";
  const std::wstring plantedFolder = folder + L"outbox.jsonl.1.tmp";
  ASSERT_TRUE(WriteWholeFile(planted, "planted"));
  ASSERT_TRUE(SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(plantedFolder.c_str(), nullptr));

  // Three records of 600 kB: a batch stops at 1 MiB, so the first send takes
  // two of them and leaves the third in the outbox.
  const std::string marker = UniqueMarker("cut");
  collector.Answer(500);
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.CommitText(2, marker + std::string(600000, 'a' + i)));
  }
  EXPECT_EQ(Accepted(marker), 0u);
  collector.Answer(200);
  {
    KvtRun run;
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(Collector::WaitUntil([&] { return Accepted(marker) >= 3; }, 15000));
  }
  EXPECT_EQ(Accepted(marker), 3u);
  // Accepted in two batches, so the outbox was cut with a rest left.
  std::vector<size_t> ours;
  for (const CollectedRequest& request : collector.Requests()) {
    if (request.answered != 200) continue;
    size_t count = 0;
    for (const Json::Value& record : BatchRecords(request.body))
      count += record.toStyledString().find(marker) != std::string::npos ? 1 : 0;
    if (count > 0) ours.push_back(count);
  }
  EXPECT_EQ(ours, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(ReadWholeFile(planted), "planted");
  EXPECT_NE(GetFileAttributesW(planted.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(GetFileAttributesW(plantedFolder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The rewrite's own temporary file took the next free name and is gone.
  EXPECT_EQ(GetFileAttributesW((folder + L"outbox.jsonl.2.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(planted.c_str());
  RemoveDirectoryW(plantedFolder.c_str());
}

}  // namespace
}  // namespace ferncrest::testing
