#include "core/lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/exception.h"

// --- ZLock -----------------------------------------------------------------------

bool ZLock::Lock(bool wait, int32_t, bool) {
  if (wait) {
    mutex_.lock();
    return true;
  }
  return mutex_.try_lock();
}

void ZLock::Unlock(int32_t) {
  mutex_.unlock();
}

// --- semaphores --------------------------------------------------------------------

ZSemaphoreLock::ZSemaphoreLock(int32_t initialCount, int32_t maximumCount)
    : count_(initialCount), maximum_(maximumCount) {}

bool ZSemaphoreLock::SystemWait(bool wait) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (wait) {
    available_.wait(hold, [this] { return count_ > 0; });
  } else if (count_ <= 0) {
    return false;
  }
  --count_;
  return true;
}

bool ZSemaphoreLock::SystemRelease() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count_ >= maximum_) return false;
    ++count_;
  }
  available_.notify_one();
  return true;
}

int32_t ZSemaphoreLock::SystemCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return count_;
}

bool ZSemaphoreLock::Lock(bool wait, int32_t, bool) {
  return SystemWait(wait);
}

void ZSemaphoreLock::Unlock(int32_t) {
  SystemRelease();
}

ZFastSemaphore::ZFastSemaphore(int32_t counter, int32_t systemInitial, int32_t systemMaximum)
    : ZSemaphoreLock(systemInitial, systemMaximum), counter_(counter) {}

bool ZFastSemaphore::Lock(bool wait, int32_t, bool) {
  if (!wait) {
    // Takes a count only when one is there, so a refused try leaves no debt.
    int32_t c = counter_.load();
    while (c > 0)
      if (counter_.compare_exchange_weak(c, c - 1)) return true;
    return false;
  }
  if (counter_.fetch_sub(1) - 1 >= 0) return true;
  return SystemWait(true);
}

void ZFastSemaphore::Unlock(int32_t) {
  if (counter_.fetch_add(1) < 0) SystemRelease();
}

// --- ZReaderCounts -----------------------------------------------------------------

ZReaderCounts::~ZReaderCounts() {
  if (items_ != inline_) std::free(items_);
}

void ZReaderCounts::SetCapacity(int32_t n) {
  if (n <= kInline) {
    if (items_ != inline_) {
      std::memcpy(inline_, items_, sizeof(Pair) * count_);
      std::free(items_);
      items_ = inline_;
    }
    capacity_ = kInline;
    return;
  }
  Pair* p = static_cast<Pair*>(std::malloc(sizeof(Pair) * n));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, items_, sizeof(Pair) * count_);
  if (items_ != inline_) std::free(items_);
  items_ = p;
  capacity_ = n;
}

int32_t ZReaderCounts::CountOf(uint64_t thread) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].thread == thread) return items_[i].count;
  return 0;
}

int32_t ZReaderCounts::Increment(uint64_t thread) {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].thread == thread) return ++items_[i].count;
  if (count_ == capacity_) {
    int32_t n = count_;
    if (n >= (1 << 30)) throw std::bad_alloc();  // the next power of two would wrap
    for (int shift = 1; shift < 32; shift <<= 1) n |= n >> shift;
    SetCapacity(n + 1);
  }
  items_[count_++] = {thread, 1};
  return 1;
}

int32_t ZReaderCounts::Decrement(uint64_t thread) {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[i].thread != thread) continue;
    if (items_[i].count > 1) return --items_[i].count;
    std::memmove(items_ + i, items_ + i + 1, sizeof(Pair) * (count_ - i - 1));
    --count_;
    int32_t needed = count_;
    if (needed > kInline) {
      needed = 1;
      while (needed < count_) needed <<= 1;
    }
    if (needed < capacity_ && count_ <= capacity_ / 4) SetCapacity(needed);
    return 0;
  }
  return 0;
}

// --- ZReadWriteLock ------------------------------------------------------------------

namespace {

// The read counts of the calling thread, one per lock it reads; a lock leaves the
// list when its count returns to 0, so a list stays as short as the reads held.
// The first few in the thread's own static storage: a heap block would share its cache
// line with other threads' blocks, and every read would move that line between cores.
struct ReadHold {
  const void* lock;
  int32_t count;
};
constexpr int32_t kInlineHolds = 16;
thread_local ReadHold inlineHolds[kInlineHolds];
thread_local int32_t holdCount = 0;
thread_local std::vector<ReadHold> moreHolds;  // past kInlineHolds, in order

ReadHold& HoldAt(int32_t i) {
  return i < kInlineHolds ? inlineHolds[i] : moreHolds[static_cast<size_t>(i - kInlineHolds)];
}

// Apart, so that the common look-up among the first few stays small enough to inline.
[[gnu::noinline]] ReadHold* FindMoreHold(const void* lock) {
  for (ReadHold& h : moreHolds)
    if (h.lock == lock) return &h;
  return nullptr;
}

inline ReadHold* FindHold(const void* lock) {
  const int32_t n = holdCount < kInlineHolds ? holdCount : kInlineHolds;
  for (int32_t i = 0; i < n; ++i)
    if (inlineHolds[i].lock == lock) return &inlineHolds[i];
  return holdCount > kInlineHolds ? FindMoreHold(lock) : nullptr;
}

void AddHold(const void* lock) {
  if (holdCount < kInlineHolds)
    inlineHolds[holdCount] = {lock, 1};
  else
    moreHolds.push_back({lock, 1});
  ++holdCount;
}

// The hold leaves; the last one takes its place. The last one itself is not copied
// onto itself: that read of a hold just written stalls the store that follows.
void RemoveHold(ReadHold* h) {
  ReadHold& last = HoldAt(holdCount - 1);
  if (h != &last) *h = last;
  if (--holdCount >= kInlineHolds) moreHolds.pop_back();
}

// A waiter spins only as long as a short hold lasts, then sleeps. On a loaded machine
// the holder is often off its core, and a longer spin only takes a core from it; a
// hold longer than this is worth the futex's wake. Bounded by the clock, not by a count
// of pauses: a pause lasts from a few to well over a hundred cycles by processor.
constexpr std::chrono::nanoseconds kBriefSpin{300};

// The first checks come without a pause: a reader that a waiting writer holds back
// passes on its eighth check, and a hold of a few loads ends within them.
template <typename Ready>
bool SpinBriefly(Ready&& ready) {
  for (int i = 0; i < 8; ++i)
    if (ready()) return true;
  const auto until = std::chrono::steady_clock::now() + kBriefSpin;
  for (;;) {
    for (int i = 0; i < 4; ++i) {
      ZCpuPause();
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

bool ZReadWriteLock::TryTakeExclusive(bool reading) {
  // Free, or read only by the caller.
  uint32_t s = state_.load();
  while ((s & ~kSleepersBit) == 0 || (reading && (s & ~kSleepersBit) == 1))
    if (state_.compare_exchange_weak(s, s | kWriterBit)) return true;
  return false;
}

// Where a spinning waiter would give its time slice away and try again, it sleeps
// instead: on a loaded machine the yield hands the slice to another waiter as often as
// to the holder. It sleeps on a count of the wakes, not on the state word: readers
// coming and going change that word all the time, and a sleep on it would end at once
// and send the writer back to spinning. The count is read before the sleepers' bit is
// seen set, so a wake between the two changes it and the sleep returns at once. A wake
// that leaves the lock taken (another thread was first) sends the thread back to sleep.
// Writers sleep on a count of their own and are woken one at a time: only one can take
// the lock, and the others woken with it would only burn a core to sleep again. So that
// the next unlock wakes the next one, a writer that leaves its sleep while others still
// sleep sets the sleepers' bit again. A sleeper is counted before it looks at the state
// word, and an unlock clears the bit before it reads the counts: one of the two sees the
// other.
template <typename Free>
void ZReadWriteLock::SleepUntilUnlock(bool writer, Free&& free) {
  std::atomic<uint32_t>& word = writer ? writerWakes_ : wakes_;
  std::atomic<int32_t>& sleeping = writer ? sleepingWriters_ : sleepingReaders_;
  sleeping.fetch_add(1);
  for (;;) {
    const uint32_t seen = word.load();
    uint32_t s = state_.load();
    bool taken = true;
    for (;;) {
      if (free(s)) {
        taken = false;
        break;
      }
      if ((s & kSleepersBit) || state_.compare_exchange_weak(s, s | kSleepersBit)) break;
    }
    if (!taken) break;
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
  }
  if (sleeping.fetch_sub(1) > 1 && writer) state_.fetch_or(kSleepersBit);
}

void ZReadWriteLock::WakeSleepers() {
  // All the readers (they may all enter; each sets the bit again if it must), one writer.
  if (sleepingReaders_.load() > 0) {
    wakes_.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakes_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  if (sleepingWriters_.load() > 0) {
    writerWakes_.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&writerWakes_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
}

bool ZReadWriteLock::TryTakeShared(bool ignoreWaitingWriters, bool* writerHolds) {
  *writerHolds = false;
  if (!ignoreWaitingWriters && waitingWriters_.load() != 0) return false;
  // One exchange with the other cores instead of a read and a compare-exchange that
  // another reader's change makes fail (a read first would fetch the line twice); a
  // writer that holds the lock or came in between sees a reader that came and went.
  // The hold is noted before the add, and an unlock forgets it after the subtraction,
  // so that nothing but the hold itself lies between this core's two changes of the
  // state word, which the other readers would take from it in between.
  AddHold(this);
  if (!(state_.fetch_add(1) & kWriterBit)) return true;
  *writerHolds = true;
  LeaveRead();
  RemoveHold(&HoldAt(holdCount - 1));
  return false;
}

bool ZReadWriteLock::LockExclusive(bool wait, bool spin) {
  // owner_ and writeDepth_ change only in the owner's hands: relaxed is enough, the
  // state word orders the data.
  const uint64_t me = ZCurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == me) {
    writeDepth_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  const bool reading = FindHold(this) != nullptr;
  bool queued = false, upgrading = false;
  for (;;) {
    if (TryTakeExclusive(reading)) {
      if (queued) --waitingWriters_;
      writeDepth_.store(1, std::memory_order_relaxed);
      owner_.store(me, std::memory_order_relaxed);
      if (upgrading) {
        std::lock_guard<std::mutex> hold(upgradeMutex_);
        upgrader_ = 0;
      }
      return true;
    }
    if (!wait) return false;
    if (!queued) {
      // Counted only once it must wait: a free lock is taken without a trace.
      ++waitingWriters_;
      queued = true;
    }
    if (reading && !upgrading) {
      // A reader waits for the other readers to leave; two such readers would
      // wait for each other for ever, so only the first may.
      std::lock_guard<std::mutex> hold(upgradeMutex_);
      if (upgrader_ != 0) {
        --waitingWriters_;
        return false;
      }
      upgrader_ = me;
      upgrading = true;
    }
    const auto free = [reading](uint32_t s) {
      s &= ~kSleepersBit;
      return s == 0 || (reading && s == 1);
    };
    if (spin) {
      while (!ZSpinStages(true, [&] { return free(state_.load()); })) {
      }
    } else if (!SpinBriefly([&] { return free(state_.load()); })) {
      // A reader waiting to upgrade is woken with the readers: the leave of the last other
      // reader wakes it, and a writer woken in its place could not enter.
      SleepUntilUnlock(!reading, free);
    }
  }
}

bool ZReadWriteLock::LockShared(bool wait, bool spin) {
  if (ReadHold* h = FindHold(this)) {
    // A reader reads again even while a writer waits.
    ++h->count;
    return true;
  }
  bool writerHolds;
  if (TryTakeShared(false, &writerHolds)) return true;
  // Only this thread sets the owner to itself, and clears it before its release.
  if (owner_.load(std::memory_order_relaxed) == ZCurrentThreadId()) {
    AddHold(this);
    state_.fetch_add(1);
    return true;
  }
  if (!wait) return false;
  int64_t attempt = 0;
  for (;;) {
    ++attempt;
    const auto ready = [&] {
      ++attempt;
      if (attempt % 16 < 8 && waitingWriters_.load() != 0) return false;
      // Held back by a waiting writer alone, the add itself tells whether a writer came
      // in since: a read of the state word before it would fetch the word's line twice.
      return !writerHolds || !(state_.load() & kWriterBit);
    };
    bool passed = spin ? ZSpinStages(true, ready) : SpinBriefly(ready);
    if (!passed && !spin) {
      // Only a writer's hold keeps a reader out for long: waiting writers let it pass on
      // eight of every sixteen checks.
      SleepUntilUnlock(false, [](uint32_t s) { return !(s & kWriterBit); });
      writerHolds = false;
      passed = ready();
    }
    if (!passed) attempt += 577;
    if (TryTakeShared(attempt % 16 >= 8, &writerHolds)) return true;
  }
}

bool ZReadWriteLock::Lock(bool wait, int32_t mode, bool spin) {
  return mode == kExclusive ? LockExclusive(wait, spin) : LockShared(wait, spin);
}

void ZReadWriteLock::Unlock(int32_t mode) {
  if (mode == kExclusive) {
    if (writeDepth_.fetch_sub(1, std::memory_order_relaxed) <= 1) {
      owner_.store(0, std::memory_order_relaxed);
      if (state_.fetch_and(~(kWriterBit | kSleepersBit)) & kSleepersBit) WakeSleepers();
    }
    return;
  }
  ReadHold* h = FindHold(this);
  if (!h || --h->count > 0) return;
  LeaveRead();
  RemoveHold(h);
}

void ZReadWriteLock::LeaveRead() {
  // The last reader lets any writer in; the last but one only a sole reader who waits to
  // upgrade, so the sleeping writers are not woken to find a reader still there. The
  // upgrader is named before it sleeps, so an unlock that sees it sleeping sees its name.
  // Clearing the bit after the count moved on only wakes the sleepers once too often.
  // While a writer holds the lock, its own unlock wakes them.
  const uint32_t next = state_.fetch_sub(1) - 1;
  if ((next & (kSleepersBit | kWriterBit)) != kSleepersBit) return;
  const uint32_t readers = next & kReaders;
  if ((readers == 0 || (readers == 1 && upgrader_.load() != 0)) &&
      (state_.fetch_and(~kSleepersBit) & kSleepersBit))
    WakeSleepers();
}

int32_t ZReadWriteLock::ReadCountOfCurrentThread() {
  const ReadHold* h = FindHold(this);
  return h ? h->count : 0;
}

// --- ZLockGuard ------------------------------------------------------------------------

ZLockGuard::ZLockGuard(ZLockable* lockable, bool wait, int32_t mode) : lockable_(nullptr), mode_(mode) {
  if (!lockable) return;
  if (!lockable->Lock(wait, mode, false)) ZException::Throw("Could not acquire lock.", 0);
  lockable_ = lockable;
}

ZLockGuard ZLockGuard::AcquireOrThrow(ZLockable& lockable, bool wait, int32_t mode) {
  return ZLockGuard(&lockable, wait, mode);
}

// --- the global lock ---------------------------------------------------------------------

namespace {

std::atomic<bool> libraryActive{false};

std::recursive_mutex& GlobalMutex() {
  // Never destroyed: teardown code may still take it after static destruction began.
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

}  // namespace

void GlobalLockEnter() {
  if (libraryActive.load()) GlobalMutex().lock();
}

void GlobalLockLeave() {
  if (libraryActive.load()) GlobalMutex().unlock();
}

void SetLibraryActive(bool active) {
  libraryActive.store(active);
}

bool IsLibraryActive() {
  return libraryActive.load();
}

ZGlobalLockScope::ZGlobalLockScope() : entered_(libraryActive.load()) {
  if (entered_) GlobalMutex().lock();
}

ZGlobalLockScope::~ZGlobalLockScope() {
  if (entered_) GlobalMutex().unlock();
}

uint64_t ZCurrentThreadId() {
  static std::atomic<uint64_t> next{1};
  // Constant-initialised: no guard on every call, as a dynamically initialised one has.
  thread_local uint64_t id = 0;
  if (id == 0) id = next.fetch_add(1);
  return id;
}
