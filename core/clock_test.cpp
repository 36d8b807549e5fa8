#include "core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// On the system clock: a wake from another thread ends a wait that would otherwise
// take a minute, and a wake given before the wait is not lost.
TEST(WakeupTest, AWakeEndsTheWaitUnderWayOrTheNextOne) {
  ZWakeup wakeup;
  std::atomic<bool> waiting{false}, woken{false};
  std::thread waiter([&] {
    waiting = true;
    woken = wakeup.Wait(60000);
  });
  while (!waiting) std::this_thread::yield();
  wakeup.Wake();
  waiter.join();
  EXPECT_TRUE(woken);

  wakeup.Wake();
  wakeup.Wake();
  EXPECT_TRUE(wakeup.Wait(60000)) << "kept for the next wait";
  EXPECT_FALSE(wakeup.Wait(0)) << "wakes before a wait count as one";
}

// A replaced clock times the wait: without a wake it sleeps the whole time its own way,
// with a kept one it returns at once.
TEST(WakeupTest, TheWaitGoesThroughTheReplaceableClock) {
  ZFakeClock clock(1000);
  ZWakeup wakeup;
  EXPECT_FALSE(wakeup.Wait(500));
  EXPECT_EQ(clock.NowMs(), 1500);
  wakeup.Wake();
  EXPECT_TRUE(wakeup.Wait(500));
  EXPECT_EQ(clock.SleptMs(), 500);
}

}  // namespace
