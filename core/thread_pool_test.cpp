/*
 * Checks the pool's rules one at a time on tasks that count their runs. Most tests call RunTasks,
 * which returns when the range is done, and then read the counters; tests that use Enqueue or a
 * next task have to wait for the task themselves. Finished events sit in g_mainEventQueue until
 * ExecuteAll, so a handler's effect shows only after that call.
 */
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A task whose work and readiness a test can change between runs. The run is counted before the
// work starts, so work that throws still counts. The thread id is not atomic and is read only
// after RunTasks has returned.
class CountingTask : public ZTask {
 public:
  std::atomic<int> runs{0};
  std::atomic<bool> onWorker{false};
  std::thread::id thread;
  std::function<void()> work;
  std::atomic<bool> ready{true};

  void DoWork(ZThreadPool*, ZThreadPoolWorker* worker) override {
    ++runs;
    if (worker) onWorker = true;
    thread = std::this_thread::get_id();
    if (work) work();
  }
  bool IsReady() override { return ready.load(); }
};

struct Finished : ZEventReceiver {
  // A plain int is enough, as the handler runs on the thread that drains the queue, here the
  // test's own.
  int calls = 0;
  void On(ZEventArgs24* a) {
    ++calls;
    last = a->sender;
  }
  void* last = nullptr;
};

std::vector<ZTask*> Pointers(std::vector<std::unique_ptr<CountingTask>>& tasks) {
  std::vector<ZTask*> out;
  for (auto& t : tasks) out.push_back(t.get());
  return out;
}

std::vector<std::unique_ptr<CountingTask>> MakeTasks(int n) {
  std::vector<std::unique_ptr<CountingTask>> tasks;
  for (int i = 0; i < n; ++i) tasks.push_back(std::make_unique<CountingTask>());
  return tasks;
}

TEST(ThreadPoolTest, DefaultWorkerCount) {
  EXPECT_EQ(DefaultWorkerCount(1), 4);
  EXPECT_EQ(DefaultWorkerCount(6), 4);
  // From 7 processors on, the count is the processors minus 2: 7 gives 5 and 16 gives 14. Below
  // that it stays at 4, even for a single processor.
  EXPECT_EQ(DefaultWorkerCount(7), 5);
  EXPECT_EQ(DefaultWorkerCount(16), 14);
}

TEST(ThreadPoolTest, SingleTaskRunsOnTheCallerWithoutTheQueues) {
  ZThreadPool pool;
  pool.SetWorkerCount(false, 2);
  auto tasks = MakeTasks(1);
  auto ptrs = Pointers(tasks);
  int progress = 0;
  pool.RunTasks(ptrs, 2, 0, 1, [&] { ++progress; });
  EXPECT_EQ(tasks[0]->runs, 1);
  EXPECT_FALSE(tasks[0]->onWorker);
  EXPECT_EQ(tasks[0]->thread, std::this_thread::get_id());
  EXPECT_EQ(tasks[0]->State(), ZTask::kDone);
  // A lone task runs directly on the caller, with no waiting loop to report progress from.
  EXPECT_EQ(progress, 0);
  pool.RunTasks(ptrs, 2, 1, 1);   // empty range
  pool.RunTasks(ptrs, 2, 0, 99);  // end clamped: again one task
  EXPECT_EQ(tasks[0]->runs, 2);
  g_mainEventQueue.ExecuteAll();
}

TEST(ThreadPoolTest, WithoutWorkersTheCallerRunsEveryTask) {
  ZThreadPool pool;
  auto tasks = MakeTasks(10);
  auto ptrs = Pointers(tasks);
  int progress = 0;
  pool.RunTasks(ptrs, 0, 0, ptrs.size(), [&] { ++progress; });
  for (auto& t : tasks) {
    EXPECT_EQ(t->runs, 1);
    EXPECT_EQ(t->State(), ZTask::kDone);
  }
  EXPECT_EQ(progress, 20);  // one per task run, one per task waited for
  for (int q = 0; q < ZThreadPool::kQueues; ++q) EXPECT_EQ(pool.QueueCount(q), 0);
}

TEST(ThreadPoolTest, WorkersShareARangeAndEachTaskRunsOnce) {
  ZThreadPool pool;
  pool.SetWorkerCount(false, 3);
  ASSERT_EQ(pool.WorkerCount(), 3);
  const ZThreadPoolWorker* first = pool.Worker(0);
  pool.SetWorkerCount(false, 3);  // the same count: no restart
  EXPECT_EQ(pool.Worker(0), first);

  auto tasks = MakeTasks(300);
  for (auto& t : tasks)
    t->work = [] {
      // Volatile keeps the compiler from dropping the loop, so each task takes long enough for the
      // workers to get a share.
      volatile int x = 0;
      for (int i = 0; i < 2000; ++i) x = x + i;
    };
  auto ptrs = Pointers(tasks);
  pool.RunTasks(ptrs, 4, 0, ptrs.size());
  for (auto& t : tasks) EXPECT_EQ(t->runs, 1);
  g_mainEventQueue.ExecuteAll();
  pool.SetWorkerCount(false, 1);
  EXPECT_EQ(pool.WorkerCount(), 1);
}

TEST(ThreadPoolTest, SkippedTaskIsDoneWithoutWorkAndStillPostsItsEvent) {
  ZThreadPool pool;
  auto tasks = MakeTasks(1);
  Finished f;
  tasks[0]->FinishedEvent().Connect(&f, &Finished::On);
  tasks[0]->SetSkip(true);
  auto ptrs = Pointers(tasks);
  pool.RunTasks(ptrs, 2, 0, 1);
  EXPECT_EQ(tasks[0]->runs, 0);
  EXPECT_EQ(tasks[0]->State(), ZTask::kDone);
  // The event is only posted so far; the handler runs in ExecuteAll below.
  EXPECT_EQ(f.calls, 0);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(f.last, tasks[0].get());
}

TEST(ThreadPoolTest, ErrorsOfTwoRunsAreKeptOnSeparateLines) {
  ZThreadPool pool;
  auto tasks = MakeTasks(1);
  auto ptrs = Pointers(tasks);
  tasks[0]->work = [] { throw ZException("", "first failure", 0); };
  pool.RunTasks(ptrs, 2, 0, 1);
  EXPECT_TRUE(tasks[0]->ErrorText() == "first failure");
  tasks[0]->work = [] { throw std::runtime_error("x"); };
  pool.RunTasks(ptrs, 2, 0, 1);
  // The error text is not cleared between runs: the second failure is added after a line break. An
  // exception that is not a ZException leaves a fixed text instead of its own message "x".
  EXPECT_TRUE(tasks[0]->ErrorText() == "first failure\nTASK ERROR : Unknown exception");
  EXPECT_EQ(tasks[0]->State(), ZTask::kDone);
  g_mainEventQueue.ExecuteAll();
}

TEST(ThreadPoolTest, NextTasksAndReruns) {
  ZThreadPool pool;
  pool.SetWorkerCount(false, 2);
  auto tasks = MakeTasks(2);
  CountingTask& a = *tasks[0];
  CountingTask& b = *tasks[1];
  a.SetNext(&b, 3);
  a.SetNext(&b, 3);  // the same one again is accepted
  // Task b is already set as next, so a different task is refused.
  EXPECT_THROW(a.SetNext(&a), ZException);
  std::vector<ZTask*> one{&a};
  pool.RunTasks(one, 2, 0, 1);
  // RunTasks was given only a. Task b is handed on when a ends and may still be running on a
  // worker.
  b.WaitUntilDone(false);
  EXPECT_EQ(a.runs, 1);
  EXPECT_EQ(b.runs, 1);
  // The link is used up by the run, so a later run of a does not start b again.
  EXPECT_EQ(a.Next(), nullptr);

  // A running task asked to run again runs once more when it ends.
  std::atomic<bool> release{false};
  // Holds the task in its running state until the test has made its rerun requests.
  a.work = [&] {
    while (!release) std::this_thread::yield();
  };
  a.SetState(ZTask::kNew);
  pool.Enqueue(&a, 1, false);
  while (a.State() != ZTask::kRunning) std::this_thread::yield();
  pool.Enqueue(&a, 1, true);
  // Two requests during one run count as one. The total is 3: one run from RunTasks, one from the
  // first Enqueue and one rerun.
  pool.Enqueue(&a, 1, true);
  release = true;
  while (a.runs < 3) std::this_thread::yield();
  // The counter rises at the start of a run, so the third run may not have ended yet. The wait
  // keeps the locals that the work refers to alive until it has.
  a.WaitUntilDone(false);
  EXPECT_EQ(a.runs, 3);
  g_mainEventQueue.ExecuteAll();
}

TEST(ThreadPoolTest, TaskThatBecomesReadyLaterStillRuns) {
  ZThreadPool pool;
  pool.SetWorkerCount(false, 2);
  auto tasks = MakeTasks(3);
  tasks[1]->ready = false;
  auto ptrs = Pointers(tasks);
  int progress = 0;
  // The task turns ready only on the second progress call, so RunTasks must keep calling progress
  // and look at waiting tasks again. Without that it would never return.
  pool.RunTasks(ptrs, 2, 0, 3, [&] {
    if (++progress == 2) tasks[1]->ready = true;
  });
  for (auto& t : tasks) EXPECT_EQ(t->runs, 1);
  g_mainEventQueue.ExecuteAll();
}

TEST(ThreadPoolTest, TasksStillQueuedAreNotLinkedTwice) {
  ZThreadPool pool;  // no workers: nothing takes the queued tasks meanwhile
  auto tasks = MakeTasks(3);
  auto ptrs = Pointers(tasks);
  pool.EnqueueRange(ptrs, 0, 0, 3, nullptr);
  // The tasks are still linked in queue 0 when they are handed over for queue 1. Linking them a
  // second time would break the lists or run a task twice.
  pool.RunTasks(ptrs, 1, 0, 3);
  for (auto& t : tasks) EXPECT_EQ(t->runs, 1);
  for (int q = 0; q < ZThreadPool::kQueues; ++q) EXPECT_EQ(pool.QueueCount(q), 0);
  // The same for a single task, which runs without the queues and so has to be taken out of queue
  // 2 first.
  pool.Enqueue(ptrs[0], 2, false);
  pool.RunTasks(ptrs, 2, 0, 1);
  EXPECT_EQ(tasks[0]->runs, 2);
  EXPECT_EQ(pool.QueueCount(2), 0);
}

TEST(ThreadPoolTest, DestroyingThePoolDeletesQueuedTasks) {
  // Static because the member functions of a local class cannot use the automatic variables around
  // it.
  static std::atomic<int> alive{0};
  struct Owned : ZTask {
    Owned() { ++alive; }
    ~Owned() override { --alive; }
    void DoWork(ZThreadPool*, ZThreadPoolWorker*) override {}
    bool IsReady() override { return false; }
  };
  {
    ZThreadPool pool;
    // Allocated with new and owned by no one else, as the pool deletes what is still queued.
    std::vector<ZTask*> tasks{new Owned, new Owned};
    pool.EnqueueRange(tasks, 0, 0, 2, nullptr);
    EXPECT_EQ(pool.QueueCount(0), 2);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ThreadPoolTest, TaskNameIsItsAddressInHex) {
  CountingTask t;
  ZString name = t.Name();
  EXPECT_EQ(name.Length(), 16);
  EXPECT_EQ(std::stoull(name.ToUtf8(), nullptr, 16), reinterpret_cast<uintptr_t>(&t));
  // Letters among the digits are upper case.
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(name[i] >= 'a' && name[i] <= 'f');
}

}  // namespace
