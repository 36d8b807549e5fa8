#include <gtest/gtest.h>

#include <atomic>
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
