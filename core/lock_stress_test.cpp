#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/lock.h"

namespace {

template <typename Fn>
void OnThreads(int n, Fn fn) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(fn, i);
  for (auto& t : threads) t.join();
}

TEST(LockStress, RecursiveLockSerialisesNestedSections) {
  ZLock lock;
  int64_t counter = 0;
  OnThreads(8, [&](int) {
    for (int i = 0; i < 20000; ++i) {
      ZLockGuard outer(lock);
      ZLockGuard inner(lock);
      ++counter;
    }
  });
  EXPECT_EQ(counter, 8 * 20000);
}

TEST(LockStress, ReadWriteLockKeepsReadersAndWritersApart) {
  ZReadWriteLock lock;
  int64_t a = 0, b = 0;  // equal whenever nobody writes
  std::atomic<int> torn{0}, upgrades{0}, refusals{0};
  OnThreads(8, [&](int id) {
    for (int i = 0; i < 3000; ++i) {
      if (id < 2) {
        ZLockGuard w(lock, true, ZLockable::kExclusive);
        ++a;
        ZLockGuard nested(lock, true, ZLockable::kShared);  // a writer may read
        ++b;
      } else {
        ZLockGuard r(lock, true, ZLockable::kShared);
        if (a != b) ++torn;
        if (id >= 6 && i % 10 == 0) {
          // Readers that upgrade: one of two may be refused, never both stuck.
          if (lock.Lock(true, ZLockable::kExclusive, false)) {
            ++a;
            ++b;
            ++upgrades;
            lock.Unlock(ZLockable::kExclusive);
          } else {
            ++refusals;
          }
        }
      }
    }
  });
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, 2 * 3000 + upgrades.load());
  EXPECT_EQ(upgrades + refusals, 2 * 300);
}

// Holds long enough that the waiters pass their spinning stages and sleep on the lock:
// an unlock that fails to wake a sleeper leaves this test hanging (ctest's time-out).
TEST(LockStress, ReadWriteLockWakesItsSleepers) {
  ZReadWriteLock lock;
  int64_t a = 0, b = 0;
  std::atomic<int> torn{0}, upgrades{0};
  constexpr int kRounds = 600;
  OnThreads(7, [&](int id) {
    for (int i = 0; i < kRounds; ++i) {
      const bool hold = i % 4 == id % 4;
      if (id < 3) {
        ZLockGuard w(lock, true, ZLockable::kExclusive);
        ++a;
        {
          // The owner's own read, released while it still writes.
          ZLockGuard nested(lock, true, ZLockable::kShared);
          if (hold) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++b;
      } else {
        ZLockGuard r(lock, true, ZLockable::kShared);
        if (a != b) ++torn;
        if (hold) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (id == 6 && i % 8 == 0 && lock.Lock(true, ZLockable::kExclusive, false)) {
          // The sole upgrader waits for the other readers to leave.
          ++a;
          ++b;
          ++upgrades;
          lock.Unlock(ZLockable::kExclusive);
        }
      }
    }
  });
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, 3 * kRounds + upgrades.load());
  EXPECT_EQ(upgrades, kRounds / 8);
  // Free again for both modes, without waiting.
  EXPECT_TRUE(lock.Lock(false, ZLockable::kExclusive, false));
  lock.Unlock(ZLockable::kExclusive);
  EXPECT_TRUE(lock.Lock(false, ZLockable::kShared, false));
  lock.Unlock(ZLockable::kShared);
}

// Many writers asleep at once, woken one at a time: each writer that leaves its sleep
// while others still sleep must leave the next unlock a wake to give. A lost one
// leaves a writer asleep for ever (ctest's time-out).
TEST(LockStress, ReadWriteLockWakesItsSleepingWritersOneAfterAnother) {
  ZReadWriteLock lock;
  int64_t a = 0, b = 0;
  std::atomic<int> torn{0};
  constexpr int kRounds = 400;
  OnThreads(9, [&](int id) {
    for (int i = 0; i < kRounds; ++i) {
      const bool hold = i % 8 == id % 8;
      if (id < 8) {
        ZLockGuard w(lock, true, ZLockable::kExclusive);
        ++a;
        if (hold) std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++b;
      } else {
        ZLockGuard r(lock, true, ZLockable::kShared);
        if (a != b) ++torn;
        if (hold) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  });
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, 8 * kRounds);
  EXPECT_TRUE(lock.Lock(false, ZLockable::kExclusive, false));
  lock.Unlock(ZLockable::kExclusive);
}

TEST(LockStress, FastSemaphoreHandsOverEveryCount) {
  ZFastSemaphore sem(0, 0, 65535);
  std::atomic<int64_t> taken{0};
  OnThreads(8, [&](int id) {
    for (int i = 0; i < 5000; ++i) {
      if (id % 2 == 0) {
        sem.Unlock();
      } else {
        sem.Lock(true);
        ++taken;
      }
    }
  });
  EXPECT_EQ(taken, 4 * 5000);
  EXPECT_EQ(sem.Counter(), 0);
  EXPECT_EQ(sem.SystemCount(), 0);
}

}  // namespace
