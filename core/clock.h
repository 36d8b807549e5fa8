// The one clock and sleep that every timed wait, retry and poll goes through, so
// tests can replace time: with a ZFakeClock installed, ZSleepMs returns at once and
// moves the fake time on, and ZNowMs reads that time.
//
//   int64_t deadline = ZNowMs() + 500;
//   while (!Done() && ZNowMs() < deadline) ZSleepMs(50);
//
// Pitfall: a fake clock is process-wide; install one per test, on the test's
// thread, before starting threads that sleep.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/slot.h"

class ZClock {
 public:
  virtual ~ZClock() = default;
  // Milliseconds of a monotonic clock.
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
};

int64_t ZNowMs();
// Sleeps at least ms milliseconds (0 or less: yields once).
void ZSleepMs(int64_t ms);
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
