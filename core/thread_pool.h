// ZThreadPool runs ZTask objects on worker threads. RunTasks hands a range of
// tasks to the pool, works on them itself and returns when all are done:
//
//   std::vector<ZTask*> tasks = ...;
//   pool.SetWorkerCount(false, -1);
//   pool.RunTasks(tasks, 2, 0, tasks.size(), [] { /* e.g. process GUI events */ });
//
// Every finished task posts its finished event to g_mainEventQueue, so handlers run
// on the thread that drains it. A task's failures end up in its error text.
//
// Pitfalls:
//  - A task that is never ready keeps RunTasks waiting.
//  - Destroying a pool deletes the tasks still queued in it.
//  - Lock order: the pool lock is released before a task runs, posts its event or
//    wakes a worker, so it never nests with the global lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/event.h"
#include "core/lock.h"
#include "core/string.h"
#include "core/thread.h"

class ZThreadPool;
class ZThreadPoolWorker;

class ZTask {
 public:
  static constexpr int32_t kDone = 0;
  static constexpr int32_t kQueued = 1;
  static constexpr int32_t kRunning = 2;
  static constexpr int32_t kNew = 3;

  ZTask() = default;
  virtual ~ZTask() = default;
  ZTask(const ZTask&) = delete;
  ZTask& operator=(const ZTask&) = delete;

  // The work; worker is none when the caller of RunTasks runs it.
  virtual void DoWork(ZThreadPool* pool, ZThreadPoolWorker* worker) = 0;
  // A task that is not ready stays in its queue.
  virtual bool IsReady() { return true; }
  // By default the task's address as 16 hexadecimal digits.
  virtual ZString Name() const;

  // Runs the work (unless skipped), posts the finished event and hands on to the
  // next task.
  static void Run(ZTask* task, ZThreadPool* pool, ZThreadPoolWorker* worker);
  // Throws "Next task already set." when a different next task is set.
  void SetNext(ZTask* next, int32_t queueIndex = 2);
  void WaitUntilDone(bool spin);

  int32_t State() const { return state_.load(); }
  void SetState(int32_t state) { state_.exchange(state); }
  void SetSkip(bool skip) { skip_.store(skip ? 1 : 0); }
  ZTask* Next() const { return next_; }
  const ZString& ErrorText() const { return errorText_; }
  ZEvent24& FinishedEvent() { return finished_; }

 private:
  friend class ZThreadPool;
  friend class ZThreadPoolWorker;

  ZTask* prev_ = nullptr;
  ZTask* link_ = nullptr;
  int32_t queue_ = -1;  // the queue that links the task, -1 when none
  std::atomic<int32_t> skip_{0};
  std::atomic<int32_t> state_{kNew};
  ZTask* next_ = nullptr;
  int32_t nextQueue_ = 2;
  ZEvent24 finished_;
  ZString errorText_;
};

class ZThreadPoolWorker : public ZThread {
 public:
  explicit ZThreadPoolWorker(ZThreadPool* pool) : pool_(pool) {}
  ~ZThreadPoolWorker() override;
  ZTask* CurrentTask() const { return current_; }

 protected:
  int32_t Run() override;

 private:
  friend class ZThreadPool;
  friend class ZTask;
  ZThreadPool* pool_;
  ZTask* current_ = nullptr;
};

// 4 below 7 logical processors, else the processors minus 2.
int32_t DefaultWorkerCount(int32_t processors);
int32_t DefaultWorkerCount();

// The framework setting "UsePerformanceCores" (on unless the settings turn it off).
void SetUsePerformanceCores(bool use);
bool UsePerformanceCores();

class ZThreadPool {
 public:
  static constexpr int32_t kQueues = 5;

  ZThreadPool() = default;
  ~ZThreadPool();
  ZThreadPool(const ZThreadPool&) = delete;
  ZThreadPool& operator=(const ZThreadPool&) = delete;

  // count < 0: DefaultWorkerCount(); capped at it. The same count changes nothing.
  void SetWorkerCount(bool pin, int32_t count);
  void StopWorkers();
  int32_t WorkerCount() const { return static_cast<int32_t>(workers_.size()); }
  const ZThreadPoolWorker* Worker(int32_t i) const { return workers_[i]; }
  // Level 0-6 (ZThread::Priority) for the workers, applied to those running.
  void SetPriority(int32_t level);
  int32_t Priority() const { return priority_; }

  void RunTasks(std::span<ZTask* const> tasks, int32_t queueIndex, size_t start, size_t end,
                const std::function<void()>& progress = {});
  void EnqueueRange(std::span<ZTask* const> tasks, int32_t queueIndex, size_t start, size_t end,
                    ZTask* except);
  ZTask* TakeNextTask(std::span<ZTask* const> tasks);
  void Unlink(ZTask* task);
  void Enqueue(ZTask* task, int32_t queueIndex, bool rerun);
  void FreeQueues();

  int32_t QueueCount(int32_t queueIndex);

 private:
  friend class ZTask;
  friend class ZThreadPoolWorker;

  struct Queue {
    ZTask* head = nullptr;
    ZTask* tail = nullptr;
    int32_t count = 0;
  };
  // With the pool lock held.
  void Append(ZTask* task, int32_t queueIndex);
  void UnlinkLocked(ZTask* task);

  Queue queues_[kQueues];
  ZLock lock_;
  ZFastSemaphore work_{0, 0, 65535};
  std::vector<ZThreadPoolWorker*> workers_;
  int32_t priority_ = ZThread::kNormal;
};
