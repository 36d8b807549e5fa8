#include "core/clock.h"

#include <chrono>
#include <thread>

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

void ZFakeClock::SleepMs(int64_t ms) {
  if (ms > 0) {
    now_.fetch_add(ms);
    slept_.fetch_add(ms);
  }
  // Lets the threads a sleeper waits for make progress.
  std::this_thread::yield();
}
