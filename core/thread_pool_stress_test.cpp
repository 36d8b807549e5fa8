/*
 * Loads the main event queue and the thread pool from several threads at once, then checks by
 * counting that nothing was lost or done twice. Posting threads race with the test thread, which
 * drains the queue; two callers push their own tasks through one pool; and queued tasks meet a
 * pool that keeps changing its worker count. The totals are exact, so a lost or doubled run shows
 * as a wrong sum.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/event.h"
#include "core/thread_pool.h"

namespace {

// The queue is drained before the library is switched off, so finished events left by one test do
// not reach the next.
class LibraryActive : public ::testing::Test {
 protected:
  void SetUp() override { SetLibraryActive(true); }
  void TearDown() override {
    g_mainEventQueue.ExecuteAll();
    SetLibraryActive(false);
  }
};

struct Counter : ZEventReceiver {
  std::atomic<int64_t> calls{0};
  void On16(ZEventArgs16*) { ++calls; }
  void On24(ZEventArgs24*) { ++calls; }
};

using EventStress = LibraryActive;

TEST_F(EventStress, PostsFromManyThreadsAreAllDeliveredOnTheDrainingThread) {
  Counter counter;
  constexpr int kThreads = 4, kPosts = 2000;
  std::vector<std::unique_ptr<ZEvent16>> events;
  for (int i = 0; i < kThreads; ++i) {
    events.push_back(std::make_unique<ZEvent16>());
    events.back()->Connect(&counter, &Counter::On16);
  }
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < kThreads; ++i) {
    posters.emplace_back([&, i] {
      for (int k = 0; k < kPosts; ++k) {
        ZEventArgs16 args{nullptr, nullptr};
        events[i]->Post(&g_mainEventQueue, args);
        // Short-lived events and receivers on this thread meanwhile.
        Counter local;
        // Declared after its receiver, so the event is destroyed first, possibly with its post
        // still queued.
        ZEvent16 mine;
        mine.Connect(&local, &Counter::On16);
        mine.Post(&g_mainEventQueue, args);
      }
      // Raised after the last post, so a count of 4 means that all 8000 counted events have been
      // posted.
      ++done;
    });
  }
  while (done.load() < kThreads) g_mainEventQueue.ExecuteAll();
  for (auto& t : posters) t.join();
  // Posts made after the loop's last drain are still waiting here.
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(counter.calls, kThreads * kPosts);
  EXPECT_EQ(g_mainEventQueue.Count(), 0);
}

class WorkTask : public ZTask {
 public:
  explicit WorkTask(std::atomic<int64_t>* sum) : sum_(sum) {}
  void DoWork(ZThreadPool*, ZThreadPoolWorker*) override {
    int64_t x = 0;
    for (int i = 0; i < 200; ++i) x += i;
    sum_->fetch_add(x);
    ++runs;
  }
  std::atomic<int> runs{0};

 private:
  std::atomic<int64_t>* sum_;
};

using PoolStress = LibraryActive;

TEST_F(PoolStress, TwoCallersShareOnePoolAndEveryTaskRunsOnce) {
  ZThreadPool pool;
  pool.SetWorkerCount(false, 4);
  std::atomic<int64_t> sum{0};
  Counter finished;
  constexpr int kTasks = 500, kRounds = 4;
  auto caller = [&](int queue) {
    std::vector<std::unique_ptr<WorkTask>> owned;
    std::vector<ZTask*> tasks;
    for (int i = 0; i < kTasks; ++i) {
      owned.push_back(std::make_unique<WorkTask>(&sum));
      owned.back()->FinishedEvent().Connect(&finished, &Counter::On24);
      tasks.push_back(owned.back().get());
    }
    for (int r = 0; r < kRounds; ++r) pool.RunTasks(tasks, queue, 0, tasks.size());
    for (auto& t : owned) EXPECT_EQ(t->runs, kRounds);
    // Finished events still pending for these tasks leave the queue with them.
  };
  std::thread a(caller, 1), b(caller, 3);
  a.join();
  b.join();
  // Each run adds 0 + 1 + ... + 199 = 19900, so 2 callers * 500 tasks * 4 rounds give 79,600,000.
  EXPECT_EQ(sum, int64_t{2} * kTasks * kRounds * (199 * 200 / 2));
  pool.StopWorkers();
  EXPECT_EQ(pool.WorkerCount(), 0);
}

TEST_F(PoolStress, WorkersRestartWhileTasksAreQueued) {
  ZThreadPool pool;
  std::atomic<int64_t> sum{0};
  std::vector<std::unique_ptr<WorkTask>> owned;
  for (int i = 0; i < 200; ++i) owned.push_back(std::make_unique<WorkTask>(&sum));
  for (int round = 0; round < 5; ++round) {
    // The count goes 3, 2, 3, 2, 3. It differs every round because an unchanged count would not
    // restart the workers.
    pool.SetWorkerCount(false, round % 2 ? 2 : 3);
    for (auto& t : owned) {
      // The round before left the task done.
      t->SetState(ZTask::kNew);
      pool.Enqueue(t.get(), round % 5, false);
    }
    for (auto& t : owned) t->WaitUntilDone(false);
  }
  for (auto& t : owned) EXPECT_EQ(t->runs, 5);
}

}  // namespace
