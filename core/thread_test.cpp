/*
 * Takes ZThread through its life: created, perhaps suspended, started, asked to end, waited for
 * and destroyed. State doubles as the result: kStopped before a start, kRunning during the body,
 * then the body's return value, or -1 when it throws or there is no callable. The tests spin on
 * State where WaitFor itself is not what they check.
 */
#include "core/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/clock.h"

namespace {

struct Watcher : ZEventReceiver {
  std::atomic<int> starts{0}, ends{0};
  std::atomic<void*> sender{nullptr};
  void OnStart(ZEventArgs16* a) {
    ++starts;
    sender = a->sender;
  }
  void OnEnd(ZEventArgs16*) { ++ends; }
};

// Runs until asked to end. The destructor stops the thread itself because Run uses members of this
// class, which are gone by the time the base destructor runs.
class Spinner : public ZThread {
 public:
  ~Spinner() override {
    RequestTerminate();
    WaitFor(kInfinite);
  }
  std::atomic<int> loops{0};
  std::atomic<int64_t> tid{0};
  // Outside the range of nice values, so it shows that the body has not run.
  std::atomic<int> nice{-100};

 protected:
  int32_t Run() override {
    tid = syscall(SYS_gettid);
    // getpriority can rightly return -1, so only errno tells an error from a value.
    errno = 0;
    nice = getpriority(PRIO_PROCESS, 0);
    while (!TerminationRequested()) {
      ++loops;
      std::this_thread::yield();
    }
    return 42;
  }
};

TEST(ThreadTest, RunsTheCallableAndKeepsItsResult) {
  ZThread t([] { return 7; });
  Watcher w;
  t.StartEvent().Connect(&w, &Watcher::OnStart);
  EXPECT_EQ(t.State(), ZThread::kStopped);
  EXPECT_TRUE(t.WaitFor(0));  // not running
  t.Start();
  while (t.State() == ZThread::kRunning) std::this_thread::yield();
  EXPECT_EQ(t.State(), 7);
  EXPECT_TRUE(t.WaitFor(0));
  EXPECT_EQ(t.State(), 7);  // a finished body keeps its result
  EXPECT_EQ(w.starts, 1);
  EXPECT_EQ(w.sender, &t);
  // The start event is posted or raised once per start, hence the count of 2 below.
  t.Start();  // a finished thread object runs again
  EXPECT_TRUE(t.WaitFor(ZThread::kInfinite));
  EXPECT_EQ(w.starts, 2);

  ZThread empty;
  empty.Start();
  while (empty.State() == ZThread::kRunning) std::this_thread::yield();
  EXPECT_EQ(empty.State(), -1);  // no callable
}

TEST(ThreadTest, WaitForTimesOutOnTheReplaceableClockAndStopsOnTerminate) {
  Spinner t;
  t.Start();
  EXPECT_FALSE(t.WaitFor(0));
  EXPECT_EQ(t.State(), ZThread::kRunning);
  {
    // While it exists, waiting moves this clock instead of real time, so the timeout of 60,000 ms
    // passes at once.
    ZFakeClock fake;
    EXPECT_FALSE(t.WaitFor(60 * 1000));  // a minute of fake time, no real wait
    EXPECT_GE(fake.SleptMs(), 60 * 1000);
  }
  t.RequestTerminate();
  while (t.State() == ZThread::kRunning) std::this_thread::yield();
  EXPECT_EQ(t.State(), 42);
}

TEST(ThreadTest, ThrowingBodyLeavesMinusOneAndStillPostsTheEndEvent) {
  ZThread t([]() -> int32_t { throw ZException("", "body failed", 0); });
  Watcher w;
  t.EndEvent().Connect(&w, &Watcher::OnEnd);
  ZEventQueue queue;
  // A queue of its own lets the test see the gap between posting and delivery.
  t.SetEndEventQueue(&queue);
  t.Start();
  while (t.State() == ZThread::kRunning) std::this_thread::yield();
  EXPECT_EQ(t.State(), -1);
  EXPECT_EQ(w.ends, 0);  // posted, not yet delivered
  queue.ExecuteAll();
  EXPECT_EQ(w.ends, 1);
}

TEST(ThreadTest, RaisedCounterBeforeTheBodyRunsNothing) {
  int runs = 0;
  ZThread t([&] { return ++runs; });
  t.RequestTerminate();
  // Called directly on the test's thread, so no system thread is involved and the result can be
  // read at once.
  EXPECT_EQ(ZThreadProc(&t), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(t.State(), ZThread::kStopped);
  EXPECT_EQ(ZThreadProc(nullptr), 0);
}

TEST(ThreadTest, SetPriorityCreatesTheThreadSuspendedAndStartResumesIt) {
  Spinner t;
  t.SetPriority(ZThread::kLowest);
  ASSERT_TRUE(t.HasSystemThread());
  int64_t tid = t.SystemThreadId();
  EXPECT_NE(tid, 0);
  EXPECT_EQ(t.State(), ZThread::kStopped);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The body has not started although the system thread exists; the short sleep gave it time to
  // show otherwise.
  EXPECT_EQ(t.loops, 0);                  // suspended
  t.SetPriority(ZThread::kTimeCritical);  // refused without privileges: no failure
  t.Start();
  while (t.loops == 0) std::this_thread::yield();
  EXPECT_EQ(t.tid, tid);  // the same system thread
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  // Root could raise the priority, and a base above 10 could not be lowered to 10, so the check
  // holds only outside these cases.
  if (geteuid() != 0 && base <= 10) {
    EXPECT_EQ(t.nice, 10);  // lowered; the refused raise kept it
  }
  // Levels go from 0 to 6.
  EXPECT_THROW(t.SetPriority(7), ZException);
}

TEST(ThreadTest, DestroyingANeverStartedThreadDoesNotWait) {
  int runs = 0;
  {
    ZThread t([&] { return ++runs; });
    // This creates the system thread suspended, so the destructor has to get rid of a thread whose
    // body never ran.
    t.SetPriority(ZThread::kNormal);
  }
  EXPECT_EQ(runs, 0);
}

TEST(ThreadTest, DestroyingARunningThreadRaisesTheCounterAndWaits) {
  std::atomic<bool> started{false}, returned{false};
  {
    ZThread t;
    // Set after construction because the body refers to the thread object itself.
    t.SetCallable([&] {
      started = true;
      while (!t.TerminationRequested()) std::this_thread::yield();
      returned = true;
      return 0;
    });
    t.Start();
    while (!started) std::this_thread::yield();
  }
  // True only if the destructor both asked the body to end and waited for it.
  EXPECT_TRUE(returned);
}

TEST(ThreadTest, PerformanceCoreMaskIsNeverEmpty) {
  EXPECT_NE(ZThread::PerformanceCoreMask(), 0u);
  ZThread t([] { return 1; });
  t.SetPinToPerformanceCores(true);
  t.Start();
  EXPECT_TRUE(t.WaitFor(ZThread::kInfinite));
}

}  // namespace
