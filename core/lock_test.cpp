/*
 * Checks the locking primitives and the replaceable clock one rule at a time, mostly from a single
 * test thread with a short-lived second thread as its rival. Because a recursive lock admits its
 * holder again, a lock's state is probed from another thread through OnOtherThread, and
 * OtherThreadCanTake gives back whatever such a probe obtains. Where a thread must first be seen
 * waiting, Eventually polls a counter of the lock before the test goes on. The library's active
 * flag and the clock are shared by the whole process, so the tests that change them put them back.
 */
#include "core/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"

namespace {

// Runs fn on another thread and returns its result.
template <typename Fn>
auto OnOtherThread(Fn fn) {
  // get() blocks until the thread has finished, so fn may capture the caller's locals by
  // reference. An exception thrown in fn is rethrown here.
  return std::async(std::launch::async, fn).get();
}

// Waits (bounded by real time, generously) until cond holds.
template <typename Cond>
bool Eventually(Cond cond) {
  // 20000 sleeps of at least 100 microseconds give the condition two seconds or more. The check
  // after the loop covers a change during the last sleep.
  for (int i = 0; i < 20000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return cond();
}

TEST(LockTest, ZLockIsRecursiveAndExcludesOtherThreads) {
  ZLock lock;
  EXPECT_TRUE(lock.Lock(true));
  EXPECT_TRUE(lock.Lock(false));
  EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(false); }));
  // Two holds need two unlocks, so the rival is still refused after this one.
  lock.Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(false); }));
  lock.Unlock();
  // The probe unlocks inside the lambda because the hold belongs to the thread that took it.
  EXPECT_TRUE(OnOtherThread([&] {
    bool ok = lock.Lock(false);
    if (ok) lock.Unlock();
    return ok;
  }));
}

TEST(LockTest, GuardHoldsReleasesAndThrowsOnFailure) {
  { ZLockGuard none(nullptr); }  // nothing taken, nothing released

  ZLock lock;
  {
    ZLockGuard guard(lock);
    EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(false); }));
  }
  EXPECT_TRUE(OnOtherThread([&] {
    bool ok = lock.Lock(false);
    if (ok) lock.Unlock();
    return ok;
  }));

  // A count of 0 with waiting turned off makes the acquisition fail at once, which reaches the
  // throwing path without a second thread.
  ZSemaphoreLock empty(0);
  try {
    ZLockGuard guard = ZLockGuard::AcquireOrThrow(empty, false);
    FAIL() << "no throw";
  } catch (const ZException& e) {
    EXPECT_TRUE(e.message == "Could not acquire lock.");
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.context.IsEmpty());
  }
  EXPECT_EQ(empty.SystemCount(), 0);  // a failed guard releases nothing
}

TEST(LockTest, SemaphoreCountsAndIsNotRecursive) {
  ZSemaphoreLock sem(1, 2);
  // The count starts at 1 of at most 2. This takes it to 0, so the next try fails even on the same
  // thread; the unlocks then give 1, 2 and a refusal that leaves 2.
  EXPECT_TRUE(sem.Lock(false));
  EXPECT_FALSE(sem.Lock(false));
  sem.Unlock();
  sem.Unlock();
  sem.Unlock();  // past the maximum: refused
  EXPECT_EQ(sem.SystemCount(), 2);
}

TEST(LockTest, FastSemaphoreUsesTheSystemSemaphoreOnlyForSleepers) {
  ZFastSemaphore sem(0, 0, 65535);
  for (int i = 0; i < 5; ++i) sem.Unlock();
  EXPECT_EQ(sem.SystemCount(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(sem.Lock(true));
  EXPECT_EQ(sem.SystemCount(), 0);
  EXPECT_EQ(sem.Counter(), 0);
  EXPECT_FALSE(sem.Lock(false));
  EXPECT_EQ(sem.Counter(), 0);  // a refused try leaves the counter alone

  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    sem.Lock(true);
    woke = true;
  });
  // A counter of -1 shows that the waiter has registered. Without this wait the Unlock below could
  // come first and merely raise the counter to 1, and no hand-over to a waiter would be tested.
  ASSERT_TRUE(Eventually([&] { return sem.Counter() == -1; }));
  EXPECT_FALSE(woke);
  sem.Unlock();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(sem.SystemCount(), 0);
}

TEST(LockTest, ReaderCountsGrowPastInlineRoomAndShrinkBack) {
  ZReaderCounts counts;
  for (uint64_t t = 1; t <= 40; ++t) EXPECT_EQ(counts.Increment(t), 1);
  EXPECT_EQ(counts.Increment(7), 2);
  EXPECT_EQ(counts.Capacity(), 64);
  EXPECT_EQ(counts.Decrement(7), 1);
  EXPECT_EQ(counts.Decrement(999), 0);
  // Thread 7 is back at a count of 1 by now, so this loop removes it with the others: 40 - 30 = 10
  // pairs remain, threads 31 to 40.
  for (uint64_t t = 1; t <= 30; ++t) counts.Decrement(t);
  EXPECT_EQ(counts.Pairs(), 10);
  EXPECT_EQ(counts.Capacity(), 32);  // back inside
  EXPECT_EQ(counts.CountOf(7), 0);
  EXPECT_EQ(counts.CountOf(35), 1);
  EXPECT_EQ(counts.ThreadAt(0), 31u);  // later pairs moved down in order
  EXPECT_EQ(counts.ThreadAt(9), 40u);
}

// Tries without waiting and undoes a success on the same thread, so the probe leaves the lock as
// it found it.
bool OtherThreadCanTake(ZReadWriteLock& lock, int32_t mode) {
  return OnOtherThread([&] {
    bool ok = lock.Lock(false, mode);
    if (ok) lock.Unlock(mode);
    return ok;
  });
}

TEST(ReadWriteLockTest, ExclusiveIsRecursiveAndMayReadUntilEveryUnlock) {
  ZReadWriteLock lock;
  ASSERT_TRUE(lock.Lock(true, ZLockable::kExclusive));
  ASSERT_TRUE(lock.Lock(true, ZLockable::kExclusive));
  ASSERT_TRUE(lock.Lock(true, ZLockable::kShared));
  EXPECT_FALSE(OtherThreadCanTake(lock, ZLockable::kShared));
  lock.Unlock(ZLockable::kExclusive);
  EXPECT_FALSE(OtherThreadCanTake(lock, ZLockable::kShared));
  lock.Unlock(ZLockable::kExclusive);
  // Still a reader: others may read, not write.
  EXPECT_TRUE(OtherThreadCanTake(lock, ZLockable::kShared));
  EXPECT_FALSE(OtherThreadCanTake(lock, ZLockable::kExclusive));
  lock.Unlock(ZLockable::kShared);
  EXPECT_TRUE(OtherThreadCanTake(lock, ZLockable::kExclusive));
}

TEST(ReadWriteLockTest, SoleReaderUpgradesAndWaitsForASecondReader) {
  ZReadWriteLock lock;
  ASSERT_TRUE(lock.Lock(true, ZLockable::kShared));
  ASSERT_TRUE(lock.Lock(true, ZLockable::kExclusive));  // sole reader
  lock.Unlock(ZLockable::kExclusive);
  EXPECT_EQ(lock.ReadCountOfCurrentThread(), 1);

  std::atomic<bool> upgraded{false};
  std::thread other([&] {
    lock.Lock(true, ZLockable::kShared);
    lock.Lock(true, ZLockable::kExclusive);  // the main thread still reads: waits
    upgraded = true;
    lock.Unlock(ZLockable::kExclusive);
    lock.Unlock(ZLockable::kShared);
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
  // Gives an upgrade that was let through too early the time to set the flag, so that the next
  // check can notice it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(upgraded);
  // Ending this read makes the other thread the sole reader and lets its upgrade finish. Joining
  // before this line would hang.
  lock.Unlock(ZLockable::kShared);
  other.join();
  EXPECT_TRUE(upgraded);
  EXPECT_TRUE(OtherThreadCanTake(lock, ZLockable::kExclusive));
}

TEST(ReadWriteLockTest, TwoReadersUpgradingDoNotDeadlock) {
  ZReadWriteLock lock;
  std::atomic<int> readers{0}, refused{0}, upgraded{0};
  auto body = [&] {
    lock.Lock(true, ZLockable::kShared);
    // Both threads hold a read before either asks to write. Each upgrade would then wait for the
    // other's read to end, so one has to be refused although it asked to wait.
    ++readers;
    while (readers.load() < 2) std::this_thread::yield();
    if (lock.Lock(true, ZLockable::kExclusive)) {
      ++upgraded;
      lock.Unlock(ZLockable::kExclusive);
    } else {
      ++refused;  // backs off by leaving its read; the other one then upgrades
    }
    lock.Unlock(ZLockable::kShared);
  };
  std::thread a(body), b(body);
  a.join();
  b.join();
  EXPECT_EQ(upgraded, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(OtherThreadCanTake(lock, ZLockable::kExclusive));
}

TEST(ReadWriteLockTest, NonWaitingReaderIsRefusedWhileAWriterWaits) {
  ZReadWriteLock lock;
  ASSERT_TRUE(lock.Lock(true, ZLockable::kShared));
  std::thread writer([&] {
    lock.Lock(true, ZLockable::kExclusive);
    lock.Unlock(ZLockable::kExclusive);
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
  EXPECT_FALSE(OtherThreadCanTake(lock, ZLockable::kShared));
  // The writer cannot go on until this thread stops reading. Holding back a nested read could
  // therefore leave both stuck, while a new reader, as in the probe above, can be turned away.
  EXPECT_TRUE(lock.Lock(false, ZLockable::kShared));  // nested read of a reader passes
  EXPECT_EQ(lock.ReadCountOfCurrentThread(), 2);
  lock.Unlock(ZLockable::kShared);
  lock.Unlock(ZLockable::kShared);
  writer.join();
  EXPECT_EQ(lock.WaitingWriters(), 0);
}

TEST(ReadWriteLockTest, ReadsOfSeveralLocksAreCountedApart) {
  ZReadWriteLock a, b, c;
  ASSERT_TRUE(a.Lock(true, ZLockable::kShared));
  ASSERT_TRUE(b.Lock(true, ZLockable::kShared));
  ASSERT_TRUE(b.Lock(true, ZLockable::kShared));
  ASSERT_TRUE(c.Lock(true, ZLockable::kShared));
  a.Unlock(ZLockable::kShared);  // the first of three leaves
  EXPECT_EQ(a.ReadCountOfCurrentThread(), 0);
  EXPECT_EQ(b.ReadCountOfCurrentThread(), 2);
  EXPECT_EQ(c.ReadCountOfCurrentThread(), 1);
  EXPECT_TRUE(OtherThreadCanTake(a, ZLockable::kExclusive));
  EXPECT_FALSE(OtherThreadCanTake(b, ZLockable::kExclusive));
  a.Unlock(ZLockable::kShared);  // holds none: changes nothing
  EXPECT_FALSE(OtherThreadCanTake(c, ZLockable::kExclusive));
  c.Unlock(ZLockable::kShared);
  b.Unlock(ZLockable::kShared);
  EXPECT_EQ(b.ReadCountOfCurrentThread(), 1);
  EXPECT_FALSE(OtherThreadCanTake(b, ZLockable::kExclusive));
  b.Unlock(ZLockable::kShared);
  EXPECT_TRUE(OtherThreadCanTake(b, ZLockable::kExclusive));
  EXPECT_TRUE(OtherThreadCanTake(c, ZLockable::kExclusive));
  // Another thread's read of the same lock is its own.
  ASSERT_TRUE(a.Lock(true, ZLockable::kShared));
  EXPECT_TRUE(OnOtherThread([&] { return a.ReadCountOfCurrentThread() == 0; }));
  a.Unlock(ZLockable::kShared);
}

TEST(GlobalLockTest, TakesNothingWhileTheLibraryIsInactive) {
  ASSERT_FALSE(IsLibraryActive());
  GlobalLockEnter();  // inactive: takes nothing
  SetLibraryActive(true);
  // This would hang if the GlobalLockEnter made before activation had taken the lock.
  EXPECT_TRUE(OnOtherThread([] {
    ZGlobalLockScope scope;
    return true;
  }));
  {
    ZGlobalLockScope scope;
    SetLibraryActive(false);  // a scope that entered still leaves
  }
  SetLibraryActive(true);
  // Entering from another thread proves that the scope let go although the flag was already off
  // when it ended.
  EXPECT_TRUE(OnOtherThread([] {
    GlobalLockEnter();
    GlobalLockLeave();
    return true;
  }));
  SetLibraryActive(false);
  GlobalLockLeave();  // inactive: releases nothing
}

TEST(SpinRoundTest, StopsAsSoonAsReady) {
  int checks = 0;
  // The 70th check is the 6th one after the first 64, and no further check follows the one that
  // succeeds.
  EXPECT_TRUE(ZSpinRound(false, [&] { return ++checks == 70; }));
  EXPECT_EQ(checks, 70);
  checks = 0;
  EXPECT_FALSE(ZSpinRound(false, [&] { return ++checks < 0; }));
  // The condition never holds, so checks counts a full round: 577 with false, and 256 more, 833,
  // with true.
  EXPECT_EQ(checks, 64 + 256 + 256 + 1);
  checks = 0;
  EXPECT_FALSE(ZSpinRound(true, [&] { return ++checks < 0; }));
  EXPECT_EQ(checks, 64 + 256 + 256 + 256 + 1);
}

TEST(ClockTest, FakeClockMovesOnlyBySleepsAndAdvances) {
  int64_t before = ZNowMs();
  {
    ZFakeClock fake(1000);
    EXPECT_EQ(ZNowMs(), 1000);
    ZSleepMs(30 * 60 * 1000);
    EXPECT_EQ(ZNowMs(), 1000 + 30 * 60 * 1000);
    fake.Advance(5);
    // A negative sleep changes neither the time nor the slept total, and Advance moves the time
    // alone. The clock ends at 1801005 while SleptMs stays at 1800000.
    ZSleepMs(-3);
    EXPECT_EQ(fake.SleptMs(), 30 * 60 * 1000);
    EXPECT_EQ(ZNowMs(), 1005 + 30 * 60 * 1000);
  }
  EXPECT_GE(ZNowMs(), before);  // the system clock is back
  EXPECT_LT(ZNowMs(), before + 60 * 1000);
}

}  // namespace
