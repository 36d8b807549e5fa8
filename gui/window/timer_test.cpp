#include <gtest/gtest.h>

#include "tests/support/gui_test_bed.h"

namespace {

TEST(ZTimer, TimersShareOneHelperWindowWhileAnyLives) {
  ZFakeClock clock(0);
  uint64_t first;
  {
    ZTimer a;
    first = ZTimer::SharedWindow();
    ASSERT_NE(first, 0u);
    {
      ZTimer b;
      EXPECT_EQ(ZTimer::SharedWindow(), first);
      EXPECT_EQ(ZTimer::AliveCount(), 2);
    }
    EXPECT_TRUE(IsDummyWindowAlive(first));
  }
  EXPECT_EQ(ZTimer::SharedWindow(), 0u);
  EXPECT_FALSE(IsDummyWindowAlive(first));
  ZTimer later;
  EXPECT_NE(ZTimer::SharedWindow(), 0u);
  EXPECT_NE(ZTimer::SharedWindow(), first);
}

TEST(ZTimer, StartRestartsOneNativeTimerAndStopIsSafe) {
  ZFakeClock clock(0);
  int32_t before = ZNativeTimers::Count();
  ZTimer t;
  t.Stop();  // never started
  t.Start(25);
  t.Start(40);
  EXPECT_EQ(ZNativeTimers::Count(), before + 1);
  ZWindowMessage m;
  int64_t next = 0;
  EXPECT_FALSE(ZNativeTimers::TakeDue(39, m, next));
  EXPECT_EQ(next, 40);
  // A late tick arrives once; the period starts again from it.
  ASSERT_TRUE(ZNativeTimers::TakeDue(500, m, next));
  EXPECT_EQ(m.pointer, &t);
  EXPECT_FALSE(ZNativeTimers::TakeDue(500, m, next));
  EXPECT_EQ(next, 540);
  {
    ZTimer running;
    running.Start(10);
    EXPECT_EQ(ZNativeTimers::Count(), before + 2);
  }  // destroying a running timer kills its native timer
  EXPECT_EQ(ZNativeTimers::Count(), before + 1);
  t.Stop();
  EXPECT_EQ(ZNativeTimers::Count(), before);
}

TEST(ZTimer, TicksArriveThroughTheMessageLoopAndFireTheEvent) {
  ZGuiTestBed bed;
  struct Counter : ZEventReceiver {
    int32_t n = 0;
    void OnTick(ZEventArgs24*) { ++n; }
  } counter;
  ZTimer t;
  t.tickEvent.Connect(&counter, &Counter::OnTick);
  t.Start(10);
  bed.RunFor(35);
  EXPECT_EQ(counter.n, 3);
  // A timer stopped by an earlier message of the same pass does not tick.
  bed.clock.Advance(10);
  ZWindowMessage m;
  ASSERT_TRUE(bed.ws->PeekMessage(m));
  t.Stop();
  bed.ws->DispatchMessage(m);
  EXPECT_EQ(counter.n, 3);
}

}  // namespace
