/*
 * Checks the lookup of a process id in a raw buffer of variable-length process records. Build
 * turns short Record rows into such a buffer through Put32, and the tests hand it, whole or
 * damaged, to FindProcessRecord and compare the outcome: suspended, running or not found.
 */
#include "system/core/process_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ferncrest {
namespace {

using namespace process_record;

// state and reason describe the first thread only; Build leaves further thread records at zero.
struct Record {
  uint32_t pid;
  uint32_t threads;
  uint32_t state;
  uint32_t reason;
};

// The buffer must already reach at + 4, since memcpy checks no bounds.
void Put32(std::vector<unsigned char>& buffer, size_t at, uint32_t value) {
  std::memcpy(buffer.data() + at, &value, sizeof value);
}

// Records laid out as the system does: each with its thread records, the
// next offset pointing at the following record, 0 in the last.
std::vector<unsigned char> Build(const std::vector<Record>& records) {
  std::vector<unsigned char> buffer;
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t at = buffer.size();
    const size_t size = kProcessSize + kThreadSize * records[i].threads;
    buffer.resize(at + size);
    Put32(buffer, at + kNextEntryOffset, i + 1 < records.size() ? static_cast<uint32_t>(size) : 0);
    Put32(buffer, at + kNumberOfThreads, records[i].threads);
    Put32(buffer, at + kUniqueProcessId, records[i].pid);
    // For a record without threads the buffer ends right after the process header at this moment,
    // so these writes would run past it.
    if (records[i].threads > 0) {
      Put32(buffer, at + kProcessSize + kThreadState, records[i].state);
      Put32(buffer, at + kProcessSize + kWaitReason, records[i].reason);
    }
  }
  return buffer;
}

TEST(FindProcessRecord, TellsSuspendedFromRunningByTheFirstThread) {
  // Suspended needs state 5 and reason 5 together: pid 8 misses by its reason, pid 12 by its
  // state. The zeroed further threads of pids 4 and 16 do not change the answer.
  const std::vector<unsigned char> buffer =
      Build({{4, 2, 5, 5}, {8, 1, 5, 6}, {12, 1, 2, 5}, {16, 3, 5, 5}, {20, 0, 0, 0}, {24, 1, 0, 0}});
  struct Case {
    uint32_t pid;
    ProcessRecordLookup expected;
  };
  for (const Case& c : {Case{4, ProcessRecordLookup::kSuspended}, Case{8, ProcessRecordLookup::kRunning},
                        Case{12, ProcessRecordLookup::kRunning}, Case{16, ProcessRecordLookup::kSuspended},
                        Case{20, ProcessRecordLookup::kRunning}, Case{24, ProcessRecordLookup::kRunning},
                        Case{99, ProcessRecordLookup::kNotFound}})
    EXPECT_EQ(FindProcessRecord(buffer.data(), buffer.size(), c.pid), c.expected) << c.pid;
}

TEST(FindProcessRecord, NeverReadsOutsideTheBuffer) {
  std::vector<unsigned char> buffer = Build({{4, 1, 0, 0}, {8, 1, 5, 5}});
  // A next offset past the end, one that does not move, one into the last
  // bytes: the walk ends without finding pid 8.
  for (uint32_t next : {0x7FFFFFF0u, static_cast<uint32_t>(buffer.size() + 1), 0xFFFFFFFFu,
                        static_cast<uint32_t>(buffer.size() - 4)}) {
    std::vector<unsigned char> broken = buffer;
    // Only the first record's link is damaged, so pid 8 is still in the buffer but out of reach.
    Put32(broken, kNextEntryOffset, next);
    EXPECT_EQ(FindProcessRecord(broken.data(), broken.size(), 8), ProcessRecordLookup::kNotFound) << next;
  }
  // Cut inside the second record, and inside its thread record.
  const size_t second = kProcessSize + kThreadSize;
  for (size_t cut : {second + 10, second + kProcessSize - 1}) {
    std::vector<unsigned char> shortBuffer(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(FindProcessRecord(shortBuffer.data(), shortBuffer.size(), 8), ProcessRecordLookup::kNotFound) << cut;
  }
  // The second header is whole here, but just 8 bytes of its thread remain. The pid is found and
  // counts as running, although the full record (5, 5) would be suspended.
  std::vector<unsigned char> noThread(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(second + kProcessSize + 8));
  EXPECT_EQ(FindProcessRecord(noThread.data(), noThread.size(), 8), ProcessRecordLookup::kRunning);
  EXPECT_EQ(FindProcessRecord(nullptr, 0, 4), ProcessRecordLookup::kNotFound);
  EXPECT_EQ(FindProcessRecord(buffer.data(), 0, 4), ProcessRecordLookup::kNotFound);
}

}  // namespace
}  // namespace ferncrest
