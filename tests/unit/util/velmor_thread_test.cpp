#include "util/velmor_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace ferncrest {
namespace {

constexpr DWORD kBound = 5000;  // ms; no wait in these tests may take longer

// A handle of the test's own that outlives the object, to read the exit code.
HANDLE Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  return code;
}

// Runs until told to stop (or until released by an event) and returns a set result.
class StoppableThread : public CVelmorBasedThread {
 public:
  StoppableThread(int result, HANDLE release, bool start) : result_(result), release_(release) {
    if (start) Start();
  }
  ~StoppableThread() override {
    stop_ = true;
    Join();
  }
  using CVelmorBasedThread::Join;

  int Run() override {
    entered = true;
    runThread = GetCurrentThreadId();
    for (int i = 0; i < 5000 && !stop_; ++i) {
      if (!release_ || WaitForSingleObject(release_, 1) == WAIT_OBJECT_0) break;
    }
    return result_;
  }

  std::atomic<bool> entered{false};
  std::atomic<DWORD> runThread{0};

 private:
  int result_;
  HANDLE release_;
  std::atomic<bool> stop_{false};
};

TEST(VelmorBasedThread, RunsOnItsOwnThreadAndEndsWithRunsResult) {
  for (int result : {0, 42, -7}) {
    StoppableThread thread(result, nullptr, true);
    ASSERT_NE(thread.GetThreadHandle(), nullptr);
    ASSERT_EQ(WaitForSingleObject(thread.GetThreadHandle(), kBound), WAIT_OBJECT_0);
    EXPECT_TRUE(thread.entered);
    EXPECT_NE(thread.runThread.load(), GetCurrentThreadId());
    EXPECT_EQ(ExitCodeOf(thread.GetThreadHandle()), static_cast<DWORD>(result));
  }
}

TEST(VelmorBasedThread, WorkerDestroyedBeforeStartNeverEntersRun) {
  auto* thread = new StoppableThread(5, nullptr, false);
  // Created suspended: Run is not entered however long we wait.
  EXPECT_EQ(WaitForSingleObject(thread->GetThreadHandle(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(thread->entered);
  HANDLE copy = Duplicate(thread->GetThreadHandle());
  ASSERT_NE(copy, nullptr);
  delete thread;
  ASSERT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(copy), static_cast<DWORD>(-1));
  CloseHandle(copy);
}

TEST(VelmorBasedThread, JoinWaitsWithATimeOutAndThePollSeesTheRunningThread) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    StoppableThread thread(3, release, true);
    EXPECT_EQ(WaitForSingleObject(thread.GetThreadHandle(), 1), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(thread.Join(20));
    SetEvent(release);
    EXPECT_TRUE(thread.Join(kBound));
    EXPECT_EQ(ExitCodeOf(thread.GetThreadHandle()), 3u);
  }
  CloseHandle(release);
}

TEST(VelmorBasedThread, DestructorStopsAndJoinsARunningWorker) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // only the stop flag ends Run
  auto* thread = new StoppableThread(9, never, true);
  const DWORD begin = GetTickCount();
  while (!thread->entered && GetTickCount() - begin < kBound) Sleep(1);
  ASSERT_TRUE(thread->entered);
  HANDLE copy = Duplicate(thread->GetThreadHandle());
  delete thread;
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);  // ended before delete returned
  EXPECT_EQ(ExitCodeOf(copy), 9u);
  EXPECT_LT(GetTickCount() - begin, kBound);
  CloseHandle(copy);
  CloseHandle(never);
}

// No destructor of its own: the base destructor lets the thread go and waits.
class NeverStarted : public CVelmorBasedThread {
 public:
  int Run() override {
    entered = true;
    return 0;
  }
  static std::atomic<bool> entered;
};
std::atomic<bool> NeverStarted::entered{false};

TEST(VelmorBasedThread, BaseDestructorEndsANeverStartedThreadWithMinusOne) {
  auto* thread = new NeverStarted();
  HANDLE copy = Duplicate(thread->GetThreadHandle());
  ASSERT_NE(copy, nullptr);
  delete thread;
  ASSERT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(copy), static_cast<DWORD>(-1));
  EXPECT_FALSE(NeverStarted::entered);
  CloseHandle(copy);
}

class FailingConstruction : public CVelmorBasedThread {
 public:
  FailingConstruction() { throw std::runtime_error("member set-up failed"); }
  int Run() override {
    entered = true;
    return 0;
  }
  static std::atomic<bool> entered;
};
std::atomic<bool> FailingConstruction::entered{false};

TEST(VelmorBasedThread, DerivedConstructorThatThrowsLeavesRunUnentered) {
  EXPECT_THROW(FailingConstruction(), std::runtime_error);
  EXPECT_FALSE(FailingConstruction::entered);
}

}  // namespace
}  // namespace ferncrest
