// The one clock and sleep that every timed wait, retry and poll goes through, so
// tests can replace time: with a ZFakeClock installed, ZSleepMs returns at once and
// moves the fake time on, and ZNowMs reads that time.
//
//   int64_t deadline = ZNowMs() + 500;
//   while (!Done() && ZNowMs() < deadline) ZSleepMs(50);
//
// A wait that another thread can end early goes through the same clock:
//
//   ZWakeup work;                      // shared by the waiter and the wakers
//   work.Wait(500);                     // waiter: returns at a Wake or after 500 ms
//   work.Wake();                        // waker: ends the wait under way or the next one
//
// Pitfall: a fake clock is process-wide; install one per test, on the test's
// thread, before starting threads that sleep.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/slot.h"

class ZWakeup;

class ZClock {
 public:
  virtual ~ZClock() = default;
  // Milliseconds of a monotonic clock.
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
  // Waits up to ms for the wakeup; true when it was woken. A clock that does not
  // block (a test's) takes a wake that is already there, else sleeps ms its own way.
  virtual bool WaitMs(ZWakeup& wakeup, int64_t ms);
};

int64_t ZNowMs();
// Sleeps at least ms milliseconds (0 or less: yields once).
void ZSleepMs(int64_t ms);

// A wake-up that one thread waits for and others give. A Wake with nobody waiting
// is kept for the next Wait, so work queued before the waiter looks is not missed;
// any number of Wakes before a Wait count as one.
class ZWakeup {
 public:
  void Wake();
  // Returns true when woken, false after ms of the clock in use without a wake.
  bool Wait(int64_t ms);
  // Takes a kept wake without waiting.
  bool TakeWake();
  // The system clock's wait: blocks on the condition for up to ms.
  bool BlockFor(int64_t ms);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool woken_ = false;
};
// The clock in use; an empty slot is the system clock.
extern ZSlot<ZClock> g_clockSlot;

// Time that moves only when somebody sleeps or a test advances it.
class ZFakeClock : public ZClock {
 public:
  explicit ZFakeClock(int64_t startMs = 0) : now_(startMs) {}
  ZFakeClock(const ZFakeClock&) = delete;
  ZFakeClock& operator=(const ZFakeClock&) = delete;

  int64_t NowMs() override { return now_.load(); }
  void SleepMs(int64_t ms) override;
  void Advance(int64_t ms) { now_.fetch_add(ms); }
  // Total milliseconds slept through this clock.
  int64_t SleptMs() const { return slept_.load(); }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> slept_{0};
  ZSlot<ZClock>::Override use_{g_clockSlot, this};
};
