#include "util/xmutex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "util/velmor_thread.h"

namespace ferncrest {
namespace {

constexpr DWORD kBound = 5000;

// Increments a shared counter with a yield between read and write, which
// loses updates unless the lock is held.
class Incrementer : public CVelmorBasedThread {
 public:
  Incrementer(CXMutex& lock, int& counter, int times) : lock_(lock), counter_(counter), times_(times) { Start(); }
  ~Incrementer() override { Join(); }
  int Run() override {
    for (int i = 0; i < times_; ++i) {
      CXMutexGuard guard(lock_);
      const int seen = counter_;
      SwitchToThread();
      counter_ = seen + 1;
    }
    return 0;
  }

 private:
  CXMutex& lock_;
  int& counter_;
  int times_;
};

TEST(CXMutex, SerialisesUpdatesFromSeveralThreads) {
  CXMutex lock;
  int counter = 0;
  {
    std::vector<std::unique_ptr<Incrementer>> threads;
    for (int i = 0; i < 4; ++i) threads.push_back(std::make_unique<Incrementer>(lock, counter, 300));
  }
  lock.Lock();
  EXPECT_EQ(counter, 1200);
  lock.Unlock();
}

// Takes the lock, says so, and holds it until released (or ends holding it).
class Holder : public CVelmorBasedThread {
 public:
  Holder(CXMutex& lock, bool unlockAtEnd) : lock_(lock), unlockAtEnd_(unlockAtEnd) {
    held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Start();
  }
  ~Holder() override {
    SetEvent(release);
    Join();
    CloseHandle(held);
    CloseHandle(release);
  }
  int Run() override {
    lock_.Lock();
    SetEvent(held);
    WaitForSingleObject(release, kBound);
    if (unlockAtEnd_) lock_.Unlock();
    return 0;
  }
  HANDLE held;
  HANDLE release;

 private:
  CXMutex& lock_;
  bool unlockAtEnd_;
};

// Locks once and reports when it got the lock.
class Taker : public CVelmorBasedThread {
 public:
  explicit Taker(CXMutex& lock) : lock_(lock) {
    acquired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Start();
  }
  ~Taker() override {
    Join();
    CloseHandle(acquired);
  }
  int Run() override {
    lock_.Lock();
    SetEvent(acquired);
    lock_.Unlock();
    return 0;
  }
  HANDLE acquired;

 private:
  CXMutex& lock_;
};

TEST(CXMutex, LockWaitsUntilTheOwnerUnlocks) {
  CXMutex lock;
  Holder holder(lock, true);
  ASSERT_EQ(WaitForSingleObject(holder.held, kBound), WAIT_OBJECT_0);
  Taker taker(lock);
  EXPECT_EQ(WaitForSingleObject(taker.acquired, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(holder.release);
  EXPECT_EQ(WaitForSingleObject(taker.acquired, kBound), WAIT_OBJECT_0);
}

TEST(CXMutex, SameThreadMayLockAgainAndUnlocksAsOften) {
  CXMutex lock;
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  {
    Taker taker(lock);
    EXPECT_EQ(WaitForSingleObject(taker.acquired, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    lock.Unlock();
    EXPECT_EQ(WaitForSingleObject(taker.acquired, kBound), WAIT_OBJECT_0);
  }
}

TEST(CXMutex, LockHeldByAnEndedThreadCanBeTakenAgain) {
  CXMutex lock;
  {
    Holder holder(lock, false);
    ASSERT_EQ(WaitForSingleObject(holder.held, kBound), WAIT_OBJECT_0);
  }  // the holder's thread has ended without unlocking
  Taker taker(lock);
  EXPECT_EQ(WaitForSingleObject(taker.acquired, kBound), WAIT_OBJECT_0);
}

TEST(CXMutex, TryLockGivesUpAtItsTimeOutWhileAnotherThreadHoldsIt) {
  CXMutex lock;
  Holder holder(lock, true);
  ASSERT_EQ(WaitForSingleObject(holder.held, kBound), WAIT_OBJECT_0);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(lock.TryLock(200));
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 150u);
  EXPECT_LT(waited, 2000u);
  EXPECT_FALSE(lock.TryLock(0));
  SetEvent(holder.release);
  ASSERT_TRUE(lock.TryLock(kBound));
  EXPECT_TRUE(lock.TryLock(0)) << "the owner may take it again";
  lock.Unlock();
  lock.Unlock();
}

}  // namespace
}  // namespace ferncrest
