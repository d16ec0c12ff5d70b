/*
 * Checks how a process snapshot is taken and searched, first with a scripted query whose answers
 * the test sets, then with the real system. Refresh fills the snapshot through the query, Find
 * looks up a pid in it and tells whether that process is suspended, and the static IsSuspended
 * does both in one call. The scripted query and its tests share one global script, so a test that
 * uses it resets it first. The last test compares the start time of this process with what
 * GetProcessTimes gives.
 */
#include "system/proc_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/core/process_records.h"

namespace ferncrest {
namespace {

constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004L);

// A scripted query: answers "length mismatch" MISMATCHES times asking for
// WANTED bytes, then fills one record for pid 4242 with a suspended thread.
struct Script {
  int mismatches = 0;
  ULONG wanted = 0;
  int calls = 0;
  std::vector<ULONG> sizes;
};
Script script;

LONG WINAPI ScriptedQuery(ULONG infoClass, PVOID buffer, ULONG size, PULONG returned) {
  ++script.calls;
  script.sizes.push_back(size);
  if (infoClass != 5) return static_cast<LONG>(0xC0000003L);
  // The counter has already been raised, so with one mismatch call 1 is refused and call 2 gets
  // the record.
  if (script.calls <= script.mismatches) {
    *returned = script.wanted;
    return kLengthMismatch;
  }
  using namespace process_record;
  const size_t used = kProcessSize + kThreadSize;
  // A buffer too small for one process and one thread record is refused even after the scripted
  // mismatches are used up.
  if (size < used) return kLengthMismatch;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  std::memset(p, 0, used);
  const uint32_t threads = 1, pid = 4242;
  std::memcpy(p + kNumberOfThreads, &threads, 4);
  std::memcpy(p + kUniqueProcessId, &pid, 4);
  // The thread record follows the process record directly, and its state and wait reason together
  // mark the thread as suspended.
  std::memcpy(p + kProcessSize + kThreadState, &kStateWaiting, 4);
  std::memcpy(p + kProcessSize + kWaitReason, &kReasonSuspended, 4);
  *returned = static_cast<ULONG>(used);
  return 0;
}

TEST(ProcInfo, GrowsTheBufferOnALengthMismatchWithinItsBounds) {
  struct Case {
    int mismatches;
    ULONG wanted;
    LONG status;
    int calls;
  };
  for (const Case& c : {Case{0, 0, 0, 1}, Case{1, 50000, 0, 2}, Case{3, 2000, 0, 4},
                        Case{100, 2000, kLengthMismatch, 10},              // never satisfied: 10 attempts
                        Case{1, 0xFFFFFFF0u, kLengthMismatch, 1},          // absurd size: no allocation
                        Case{1, 80u * 1024u * 1024u, kLengthMismatch, 1}}) {  // beyond 64 MiB
    script = Script();
    script.mismatches = c.mismatches;
    script.wanted = c.wanted;
    cProcInfo info(ScriptedQuery);
    EXPECT_EQ(info.Refresh(), c.status) << c.mismatches << " " << c.wanted;
    EXPECT_EQ(script.calls, c.calls) << c.mismatches << " " << c.wanted;
    EXPECT_EQ(script.sizes.front(), 1000u);
    // The size the system asked for, and some room for processes that start meanwhile.
    if (c.status == 0 && c.mismatches == 1) {
      EXPECT_EQ(script.sizes.back(), c.wanted + 4000u);
    }
    if (c.mismatches > 1) {
      // The script asks for the same 2000 bytes each time, so only a buffer that keeps growing on
      // repeated mismatches passes.
      EXPECT_GT(script.sizes.back(), script.sizes[1]);
    }
    bool suspended = false;
    EXPECT_EQ(info.Find(4242, suspended), c.status == 0);
    if (c.status == 0) {
      EXPECT_TRUE(suspended);
    }
  }
}

TEST(ProcInfo, IsSuspendedTakesAFreshSnapshot) {
  script = Script();
  bool suspended = false;
  EXPECT_TRUE(cProcInfo::IsSuspended(4242, suspended, ScriptedQuery));
  EXPECT_TRUE(suspended);
  EXPECT_FALSE(cProcInfo::IsSuspended(7, suspended, ScriptedQuery));
  // One query per call, so the second lookup did not reuse the first snapshot.
  EXPECT_EQ(script.calls, 2);
}

TEST(ProcInfo, TheSystemListsThisProcessRunning) {
  cProcInfo info;
  ASSERT_EQ(info.Refresh(), 0);
  // Starts as true, so the check below passes only if Find writes false.
  bool suspended = true;
  ASSERT_TRUE(info.Find(GetCurrentProcessId(), suspended));
  EXPECT_FALSE(suspended);
  EXPECT_GT(info.bufferSize(), 1000u);  // a real system never fits in the first guess
  EXPECT_FALSE(info.Find(0xFFFFFFF0u, suspended));
}

TEST(ProcessStartTime, MatchesTheProcessTimesOfThisProcess) {
  FILETIME creation, exit, kernel, user;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(creation.dwHighDateTime) << 32) |
                                             creation.dwLowDateTime);
  int64_t seconds = 0;
  ASSERT_TRUE(GetProcessStartTime(GetCurrentProcessId(), seconds));
  // FILETIME counts 100-nanosecond ticks from 1601. Taking off the ticks up to 1970 and dividing
  // by ten million leaves whole Unix seconds.
  EXPECT_EQ(seconds, (ticks - 116444736000000000LL) / 10000000LL);
  EXPECT_GT(seconds, 1600000000);
  EXPECT_FALSE(GetProcessStartTime(0xFFFFFFF0u, seconds));
}

}  // namespace
}  // namespace ferncrest
