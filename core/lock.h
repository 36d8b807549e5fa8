// Locks: one interface, ZLockable, held through the scoped ZLockGuard.
//
//   ZLock            recursive mutex (a critical section): the usual choice.
//   ZSemaphoreLock   counting semaphore; not recursive.
//   ZFastSemaphore   semaphore that only sleeps or wakes when it must.
//   ZReadWriteLock   shared/exclusive, recursive in both modes; a sole reader may
//                    upgrade to exclusive.
//
//   ZLockGuard guard(&lock, true, ZLockable::kExclusive);
//
// Pitfalls:
//  - Lockables have no virtual destructor: keep them as members, never delete one
//    through a ZLockable pointer.
//  - Two readers of a ZReadWriteLock that both ask to upgrade cannot both wait for
//    the other to leave: the second one is refused (Lock returns false, the guard
//    throws) and must release its shared hold and retry.
//  - The global lock is taken only while the library is active (SetLibraryActive).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ZLockable {
 public:
  static constexpr int32_t kShared = 0;
  static constexpr int32_t kExclusive = 1;

  // True when the caller now holds the lock.
  virtual bool Lock(bool wait, int32_t mode, bool spin) = 0;
  // Releases what one successful Lock with the same mode took.
  virtual void Unlock(int32_t mode) = 0;

 protected:
  ~ZLockable() = default;
};

class ZLock final : public ZLockable {
 public:
  ZLock() = default;
  ZLock(const ZLock&) = delete;
  ZLock& operator=(const ZLock&) = delete;

  bool Lock(bool wait, int32_t mode = kExclusive, bool spin = false) override;
  void Unlock(int32_t mode = kExclusive) override;

 private:
  std::recursive_mutex mutex_;
};

class ZSemaphoreLock : public ZLockable {
 public:
  explicit ZSemaphoreLock(int32_t initialCount = 1, int32_t maximumCount = 0x7fffffff);
  ZSemaphoreLock(const ZSemaphoreLock&) = delete;
  ZSemaphoreLock& operator=(const ZSemaphoreLock&) = delete;

  bool Lock(bool wait, int32_t mode = kExclusive, bool spin = false) override;
  void Unlock(int32_t mode = kExclusive) override;

  // The semaphore's own count (what a waiter could take without sleeping).
  int32_t SystemCount() const;

 protected:
  bool SystemWait(bool wait);
  // Returns false when the release would pass the maximum count.
  bool SystemRelease();

 private:
  mutable std::mutex mutex_;
  std::condition_variable available_;
  int32_t count_;
  int32_t maximum_;
};

class ZFastSemaphore final : public ZSemaphoreLock {
 public:
  explicit ZFastSemaphore(int32_t counter = 0, int32_t systemInitial = 0, int32_t systemMaximum = 65535);

  bool Lock(bool wait, int32_t mode = kExclusive, bool spin = false) override;
  void Unlock(int32_t mode = kExclusive) override;

  int32_t Counter() const { return counter_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> counter_;
};

// Read counts per thread; the first 32 need no allocation.
class ZReaderCounts {
 public:
  ZReaderCounts() = default;
  ZReaderCounts(const ZReaderCounts&) = delete;
  ZReaderCounts& operator=(const ZReaderCounts&) = delete;
  ~ZReaderCounts();

  int32_t Increment(uint64_t thread);
  // The remaining count; 0 when the thread held none.
  int32_t Decrement(uint64_t thread);
  int32_t CountOf(uint64_t thread) const;
  int32_t Pairs() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  uint64_t ThreadAt(int32_t i) const { return items_[i].thread; }

 private:
  static constexpr int32_t kInline = 32;
  struct Pair {
    uint64_t thread;
    int32_t count;
  };
  void SetCapacity(int32_t n);

  Pair* items_ = inline_;
  int32_t capacity_ = kInline;
  int32_t count_ = 0;
  Pair inline_[kInline];
};

class ZReadWriteLock final : public ZLockable {
 public:
  ZReadWriteLock() = default;
  ZReadWriteLock(const ZReadWriteLock&) = delete;
  ZReadWriteLock& operator=(const ZReadWriteLock&) = delete;

  bool Lock(bool wait, int32_t mode, bool spin = false) override;
  void Unlock(int32_t mode) override;

  int32_t WaitingWriters() const { return waitingWriters_.load(); }
  int32_t ReadCountOfCurrentThread();

 private:
  static constexpr uint32_t kWriterBit = 0x80000000u;
  static constexpr uint32_t kSleepersBit = 0x40000000u;
  static constexpr uint32_t kReaders = kSleepersBit - 1;

  bool LockExclusive(bool wait, bool spin);
  bool LockShared(bool wait, bool spin);
  bool TryTakeExclusive(bool reading);
  // writerHolds: set when a writer held the lock (not only a waiting one held it back).
  bool TryTakeShared(bool ignoreWaitingWriters, bool* writerHolds);
  // Takes one reader off the count, waking the sleepers it may let in.
  void LeaveRead();
  // Sleeps, unless free(state) already holds, until an unlock wakes the sleepers and
  // free(state) holds; a writer among the writers, woken one at a time.
  template <typename Free>
  void SleepUntilUnlock(bool writer, Free&& free);
  void WakeSleepers();

  // kWriterBit while a writer holds the lock; kSleepersBit while a thread sleeps on the
  // word (its unlocks wake them); below them the number of threads holding reads. One
  // word, so readers and writers take the lock without a mutex. Each thread keeps its
  // own read count per lock (thread-local).
  alignas(64) std::atomic<uint32_t> state_{0};
  // Off the state word's line: every reader reads it and a waiting writer's change is
  // rare, so the readers find it in their own caches; a read of the state word's line just
  // before each reader's add would move that line twice.
  alignas(64) std::atomic<int32_t> waitingWriters_{0};
  // Advanced by every unlock that wakes the sleepers; they sleep on them (futexes):
  // readers (and a reader waiting to upgrade) on the first, writers on the second. Off the
  // line that every reader reads: sleepers and wakes come and go with every wait.
  alignas(64) std::atomic<uint32_t> wakes_{0};
  std::atomic<uint32_t> writerWakes_{0};
  std::atomic<int32_t> sleepingReaders_{0};
  std::atomic<int32_t> sleepingWriters_{0};
  // The owner's own, on a cache line of their own: its changes to them leave the line of
  // the state word, which every reader writes, where it is.
  alignas(64) std::atomic<int32_t> writeDepth_{0};
  std::atomic<uint64_t> owner_{0};
  // The one reader allowed to wait for the others to leave before it upgrades; set
  // under the mutex, read without it by the unlocks that must know whether to wake it.
  std::mutex upgradeMutex_;
  std::atomic<uint64_t> upgrader_{0};
};

class ZLockGuard {
 public:
  // Accepts no lockable: then holds and releases nothing.
  ZLockGuard(ZLockable* lockable, bool wait = true, int32_t mode = ZLockable::kExclusive);
  ZLockGuard(ZLockable& lockable, bool wait = true, int32_t mode = ZLockable::kExclusive)
      : ZLockGuard(&lockable, wait, mode) {}
  ZLockGuard(const ZLockGuard&) = delete;
  ZLockGuard& operator=(const ZLockGuard&) = delete;
  ZLockGuard(ZLockGuard&& other) noexcept : lockable_(other.lockable_), mode_(other.mode_) {
    other.lockable_ = nullptr;
  }
  ~ZLockGuard() {
    if (lockable_) lockable_->Unlock(mode_);
  }

  // Throws "Could not acquire lock." when Lock fails.
  static ZLockGuard AcquireOrThrow(ZLockable& lockable, bool wait = true,
                                   int32_t mode = ZLockable::kExclusive);

 private:
  ZLockable* lockable_;
  int32_t mode_;
};

// The process-wide lock of the event bookkeeping. Enter and leave do nothing while
// the library is not active.
void GlobalLockEnter();
void GlobalLockLeave();
void SetLibraryActive(bool active);
bool IsLibraryActive();

// Scope of the global lock. It remembers whether it entered, so a change of the
// library-active flag inside the scope cannot unbalance the lock.
class ZGlobalLockScope {
 public:
  ZGlobalLockScope();
  ~ZGlobalLockScope();
  ZGlobalLockScope(const ZGlobalLockScope&) = delete;
  ZGlobalLockScope& operator=(const ZGlobalLockScope&) = delete;

 private:
  bool entered_;
};

// A process-unique id of the calling thread, never 0.
uint64_t ZCurrentThreadId();

inline void ZCpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The spinning stages of the thread pool's waits and of a read-write lock taken with
// `spin`: 64 checks, 256 with one pause, 256 with four pauses, then 256 with sixteen
// pauses when `spin`. (A read-write lock taken without `spin` spins a few hundred
// nanoseconds at most, then sleeps.) True as soon as ready() is
// true; false when the stages end without it.
template <typename Ready>
bool ZSpinStages(bool spin, Ready&& ready) {
  struct Stage {
    int iterations, pauses;
  };
  static constexpr Stage kStages[] = {{64, 0}, {256, 1}, {256, 4}, {256, 16}};
  for (int s = 0; s < 4; ++s) {
    if (s == 3 && !spin) break;
    for (int i = 0; i < kStages[s].iterations; ++i) {
      if (ready()) return true;
      for (int p = 0; p < kStages[s].pauses; ++p) ZCpuPause();
    }
  }
  return false;
}

// One round of the staged spin, then (without `spin`) a yield and one last check.
template <typename Ready>
bool ZSpinRound(bool spin, Ready&& ready) {
  if (ZSpinStages(spin, ready)) return true;
  if (!spin) std::this_thread::yield();
  return ready();
}
