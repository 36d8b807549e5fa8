#include "core/lock.h"

#include <cstdlib>
#include <cstring>
#include <new>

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

bool ZReadWriteLock::TakeTest(uint64_t me) {
  if (owner_.load() != 0) return false;
  int32_t n = readers_.Pairs();
  return n == 0 || (n == 1 && readers_.ThreadAt(0) == me);
}

bool ZReadWriteLock::ReadTest(uint64_t me, int64_t attempt, bool useAttempt) {
  if (owner_.load() != 0) return false;
  if (useAttempt && attempt % 16 >= 8) return true;
  if (waitingWriters_.load() == 0) return true;
  return readers_.CountOf(me) > 0;
}

bool ZReadWriteLock::LockExclusive(bool wait, bool spin) {
  const uint64_t me = ZCurrentThreadId();
  if (owner_.load() == me) {
    ++writeDepth_;
    return true;
  }
  ++waitingWriters_;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(srw_);
      if (TakeTest(me)) {
        --waitingWriters_;
        writeDepth_.exchange(1);
        owner_.store(me);
        if (upgrader_ == me) upgrader_ = 0;
        return true;
      }
      if (!wait) {
        --waitingWriters_;
        return false;
      }
      if (readers_.CountOf(me) > 0) {
        // A reader waits for the other readers to leave; two such readers would
        // wait for each other for ever, so only the first may.
        if (upgrader_ == 0) {
          upgrader_ = me;
        } else if (upgrader_ != me) {
          --waitingWriters_;
          return false;
        }
      }
    }
    while (!ZSpinRound(spin, [&] {
      if (owner_.load() != 0) return false;
      std::lock_guard<std::mutex> hold(srw_);
      return TakeTest(me);
    })) {
    }
  }
}

bool ZReadWriteLock::LockShared(bool wait, bool spin) {
  const uint64_t me = ZCurrentThreadId();
  if (owner_.load() == me) {
    std::lock_guard<std::mutex> hold(srw_);
    readers_.Increment(me);
    return true;
  }
  if (!wait) {
    std::lock_guard<std::mutex> hold(srw_);
    if (!ReadTest(me, 0, false)) return false;
    readers_.Increment(me);
    return true;
  }
  int64_t attempt = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(srw_);
      if (ReadTest(me, attempt, true)) {
        readers_.Increment(me);
        return true;
      }
    }
    ++attempt;
    bool passed = ZSpinRound(spin, [&] {
      ++attempt;
      if (owner_.load() != 0) return false;
      if (attempt % 16 >= 8 || waitingWriters_.load() == 0) return true;
      std::lock_guard<std::mutex> hold(srw_);
      return readers_.CountOf(me) > 0;
    });
    if (!passed) attempt += 577;
  }
}

bool ZReadWriteLock::Lock(bool wait, int32_t mode, bool spin) {
  return mode == kExclusive ? LockExclusive(wait, spin) : LockShared(wait, spin);
}

void ZReadWriteLock::Unlock(int32_t mode) {
  const uint64_t me = ZCurrentThreadId();
  std::lock_guard<std::mutex> hold(srw_);
  if (mode == kExclusive) {
    if (--writeDepth_ <= 0) owner_.store(0);
  } else {
    readers_.Decrement(me);
  }
}

int32_t ZReadWriteLock::ReadCountOfCurrentThread() {
  std::lock_guard<std::mutex> hold(srw_);
  return readers_.CountOf(ZCurrentThreadId());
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
  thread_local uint64_t id = next.fetch_add(1);
  return id;
}
