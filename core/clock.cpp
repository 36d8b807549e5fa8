/*
 * Sends each read of the time, sleep and timed wait to the clock in g_clockSlot, or to a system
 * clock when the slot is empty. ZWakeup::Wait hands itself to that clock, which calls back: the
 * system clock blocks in BlockFor, the base WaitMs looks for a wake before and after a sleep. The
 * woken_ flag is touched only under lock_, and taking a wake clears it.
 */
#include "core/clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

class SystemClock final : public ZClock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void SleepMs(int64_t ms) override {
    if (ms <= 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool WaitMs(ZWakeup& wakeup, int64_t ms) override { return wakeup.BlockFor(ms); }
};

SystemClock systemClock;
ZClock& Current() {
  ZClock* c = g_clockSlot.Get();
  return c ? *c : systemClock;
}

}  // namespace

int64_t ZNowMs() {
  return Current().NowMs();
}

void ZSleepMs(int64_t ms) {
  Current().SleepMs(ms);
}

ZSlot<ZClock> g_clockSlot;

bool ZClock::WaitMs(ZWakeup& wakeup, int64_t ms) {
  if (wakeup.TakeWake()) return true;
  SleepMs(ms);
  return wakeup.TakeWake();
}

void ZWakeup::Wake() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
  }
  changed_.notify_all();
}

bool ZWakeup::Wait(int64_t ms) {
  return Current().WaitMs(*this, ms);
}

bool ZWakeup::TakeWake() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(woken_, false);
}

bool ZWakeup::BlockFor(int64_t ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate returns at once for a wake already kept and waits on after a spurious one; with
  // ms at 0 or less this only polls.
  if (ms > 0) changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return woken_; });
  return std::exchange(woken_, false);
}

void ZFakeClock::SleepMs(int64_t ms) {
  if (ms > 0) {
    now_.fetch_add(ms);
    slept_.fetch_add(ms);
  }
  // Lets the threads a sleeper waits for make progress.
  std::this_thread::yield();
}
