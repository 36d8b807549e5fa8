/*
 * Runs tasks on worker threads that take them from several queues. Enqueuing links a task under
 * lock_ and then signals work_; a woken worker scans the queues, unlinks a ready task, marks it
 * running and passes it to ZTask::Run, which does the work, posts the finished event and then
 * marks the task done or queues it again. lock_ guards the queue links, while the atomic state
 * lets waiters poll without it. RunTasks makes the calling thread execute part of a batch itself.
 * Workers have to be stopped before the queues are freed.
 */
#include "core/thread_pool.h"

#include <algorithm>
#include <cstdio>

#include "core/exception.h"
#include "core/system_info.h"

namespace {

std::atomic<bool> usePerformanceCores{true};

int32_t ClampQueue(int32_t queueIndex) {
  return std::clamp(queueIndex, 0, ZThreadPool::kQueues - 1);
}

}  // namespace

void SetUsePerformanceCores(bool use) {
  usePerformanceCores.store(use);
}
bool UsePerformanceCores() {
  return usePerformanceCores.load();
}

// For example, 4 processors give 4 workers, 7 give 5 and 16 give 14.
int32_t DefaultWorkerCount(int32_t processors) {
  return processors < 7 ? 4 : processors - 2;
}
int32_t DefaultWorkerCount() {
  return DefaultWorkerCount(GetProcessorCount());
}

// --- ZTask ---------------------------------------------------------------------------

ZString ZTask::Name() const {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  return ZString::FromLatin1(text);
}

// A different follow-up cannot replace one already set; passing null clears it first. A task set
// as its own next is a request to run again, which Run recognises by next == task.
void ZTask::SetNext(ZTask* next, int32_t queueIndex) {
  if (next && next_ && next_ != next) ZException::Throw("Next task already set.", 0);
  next_ = next;
  nextQueue_ = ClampQueue(queueIndex);
}

void ZTask::WaitUntilDone(bool spin) {
  while (!ZSpinRound(spin, [this] { return state_.load() == kDone; })) {
  }
}

void ZTask::Run(ZTask* task, ZThreadPool* pool, ZThreadPoolWorker* worker) {
  const bool skipped = task->skip_.load() != 0;
  if (!skipped) {
    auto addError = [task](const ZString& text) {
      if (!task->errorText_.IsEmpty()) task->errorText_.AppendChars(u'\n', 1);
      task->errorText_.Append(text);
    };
    // Nothing thrown by DoWork escapes: it becomes error text, and the task still goes on to its
    // finished event and next state.
    try {
      task->DoWork(pool, worker);
    } catch (const ZException& e) {
      addError(e.message);
    } catch (...) {
      addError(ZString("TASK ERROR : Unknown exception"));
    }
  }
  // Posted before the state becomes done, so whoever sees kDone knows that Post was already
  // called; skipped tasks post it too.
  ZEventArgs24 args{&g_mainEventQueue, task, 0};
  task->finished_.Post(&g_mainEventQueue, args);

  if (!pool) {
    task->state_.exchange(kDone);
    return;
  }
  ZTask* next;
  int32_t nextQueue;
  bool requeued = false;
  {
    ZLockGuard guard(pool->lock_);
    if (worker) worker->current_ = nullptr;
    // Copied to locals under the lock, because the task is not touched again once it is marked
    // done: a waiter may then release it.
    next = task->next_;
    nextQueue = task->nextQueue_;
    task->next_ = nullptr;
    // A skip set before the run drops the follow-up altogether. One set during the run cancels
    // only a rerun of the task itself; a different next task is still queued.
    if (skipped || (task->skip_.load() != 0 && next == task)) {
      task->state_.exchange(kDone);
      return;
    }
    if (next == task) {
      task->skip_.store(0);
      task->state_.exchange(kQueued);
      pool->Append(task, nextQueue);
      requeued = true;
    } else {
      task->state_.exchange(kDone);
    }
  }
  if (requeued) {
    pool->work_.Unlock();
  } else if (next) {
    // A next task that is running now runs once more after it.
    pool->Enqueue(next, nextQueue, true);
  }
}

// --- the worker ----------------------------------------------------------------------------

ZThreadPoolWorker::~ZThreadPoolWorker() {
  // Run uses this object's members: end the thread before they go.
  RequestTerminate();
  if (State() == kRunning) pool_->work_.Unlock();
  WaitFor(kInfinite);
}

int32_t ZThreadPoolWorker::Run() {
  ZThreadPool* pool = pool_;
  while (!TerminationRequested()) {
    if (!pool->work_.Lock(true, ZLockable::kExclusive, false)) continue;
    if (TerminationRequested()) return 1;
    try {
      for (int round = 0; round < 32; ++round) {
        ZTask* found = nullptr;
        {
          ZLockGuard guard(pool->lock_);
          bool any = false;
          // Higher queue indexes are served first. Within a queue the oldest ready task wins, and
          // tasks that are not ready keep their place.
          for (int32_t q = ZThreadPool::kQueues - 1; q >= 0 && !found; --q) {
            for (ZTask* t = pool->queues_[q].head; t; t = t->link_) {
              any = true;
              if (t->IsReady()) {
                found = t;
                break;
              }
            }
          }
          if (!found) {
            // Someone has to look again for the tasks that were not ready.
            if (any) pool->work_.Unlock();
            break;
          }
          pool->UnlinkLocked(found);
          current_ = found;
          found->state_.exchange(ZTask::kRunning);
        }
        ZTask::Run(found, pool, this);
      }
    } catch (const ZException&) {
    }
  }
  return 1;
}

// --- ZThreadPool -------------------------------------------------------------------------------

ZThreadPool::~ZThreadPool() {
  StopWorkers();
  FreeQueues();
}

void ZThreadPool::SetWorkerCount(bool pin, int32_t count) {
  const int32_t limit = DefaultWorkerCount();
  // A negative or too large count means the default: with 8 processors the limit is 6, so -1 and
  // 10 both give 6.
  if (count < 0 || count > limit) count = limit;
  if (count == WorkerCount()) return;
  StopWorkers();
  for (int32_t i = 0; i < count; ++i) {
    auto* worker = new ZThreadPoolWorker(this);
    // Has to come before Start, which reads the flag when it creates the system thread.
    worker->SetPinToPerformanceCores(pin && UsePerformanceCores());
    try {
      worker->Start();
    } catch (...) {
      delete worker;
      throw;
    }
    workers_.push_back(worker);
  }
  for (ZThreadPoolWorker* w : workers_) w->SetPriority(priority_);
}

void ZThreadPool::SetPriority(int32_t level) {
  priority_ = level;
  for (ZThreadPoolWorker* w : workers_) w->SetPriority(level);
}

void ZThreadPool::StopWorkers() {
  // All flags are raised before the first signal, so a worker finds its own flag set whichever
  // signal wakes it.
  for (ZThreadPoolWorker* w : workers_) w->RequestTerminate();
  for (size_t i = 0; i < workers_.size(); ++i) work_.Unlock();
  for (ZThreadPoolWorker* w : workers_) w->WaitFor(ZThread::kInfinite);
  for (ZThreadPoolWorker* w : workers_) delete w;
  workers_.clear();
  workers_.shrink_to_fit();
}

void ZThreadPool::Append(ZTask* task, int32_t queueIndex) {
  // A task linked twice would corrupt both places.
  UnlinkLocked(task);
  Queue& q = queues_[queueIndex];
  task->prev_ = q.tail;
  task->link_ = nullptr;
  if (q.tail)
    q.tail->link_ = task;
  else
    q.head = task;
  q.tail = task;
  ++q.count;
  task->queue_ = queueIndex;
}

// The caller holds lock_. A queue_ of -1 means not linked, so unlinking twice does nothing.
void ZThreadPool::UnlinkLocked(ZTask* task) {
  if (task->queue_ < 0) return;
  Queue& q = queues_[task->queue_];
  if (task->prev_)
    task->prev_->link_ = task->link_;
  else
    q.head = task->link_;
  if (task->link_)
    task->link_->prev_ = task->prev_;
  else
    q.tail = task->prev_;
  --q.count;
  task->prev_ = task->link_ = nullptr;
  task->queue_ = -1;
}

void ZThreadPool::Unlink(ZTask* task) {
  ZLockGuard guard(lock_);
  UnlinkLocked(task);
}

int32_t ZThreadPool::QueueCount(int32_t queueIndex) {
  ZLockGuard guard(lock_);
  return queues_[ClampQueue(queueIndex)].count;
}

void ZThreadPool::EnqueueRange(std::span<ZTask* const> tasks, int32_t queueIndex, size_t start, size_t end,
                               ZTask* except) {
  queueIndex = ClampQueue(queueIndex);
  end = std::min(end, tasks.size());
  int32_t appended = 0;
  {
    ZLockGuard guard(lock_);
    for (size_t i = start; i < end; ++i) {
      ZTask* t = tasks[i];
      if (t == except) continue;
      t->skip_.store(0);
      t->state_.exchange(ZTask::kQueued);
      Append(t, queueIndex);
      ++appended;
    }
  }
  // One signal per linked task, sent after lock_ is released so that woken workers do not block on
  // it at once.
  for (int32_t i = 0; i < appended; ++i) work_.Unlock();
}

ZTask* ZThreadPool::TakeNextTask(std::span<ZTask* const> tasks) {
  ZLockGuard guard(lock_);
  for (ZTask* t : tasks) {
    if (t->state_.load() == ZTask::kQueued && t->IsReady()) {
      UnlinkLocked(t);
      t->state_.exchange(ZTask::kRunning);
      return t;
    }
  }
  return nullptr;
}

void ZThreadPool::Enqueue(ZTask* task, int32_t queueIndex, bool rerun) {
  queueIndex = ClampQueue(queueIndex);
  {
    ZLockGuard guard(lock_);
    int32_t state = task->state_.load();
    if (state == ZTask::kQueued) return;
    // A running task is not linked: with rerun it becomes its own next and ZTask::Run queues it
    // again at the end, otherwise the request is dropped.
    if (state == ZTask::kRunning) {
      if (rerun) task->SetNext(task, queueIndex);
      return;
    }
    task->skip_.store(0);
    task->state_.exchange(ZTask::kQueued);
    Append(task, queueIndex);
  }
  work_.Unlock();
}

void ZThreadPool::RunTasks(std::span<ZTask* const> tasks, int32_t queueIndex, size_t start, size_t end,
                           const std::function<void()>& progress) {
  end = std::min(end, tasks.size());
  if (start >= end) return;
  if (end - start == 1) {
    Unlink(tasks[start]);  // a task still queued from before would run twice
    tasks[start]->state_.exchange(ZTask::kRunning);
    ZTask::Run(tasks[start], this, nullptr);
    return;
  }
  auto report = [&] {
    if (progress) progress();
  };
  for (size_t i = start; i < end; ++i) tasks[i]->state_.exchange(ZTask::kNew);
  ZTask* first = nullptr;
  for (size_t i = start; i < end && !first; ++i)
    if (tasks[i]->IsReady()) first = tasks[i];
  if (first) {
    // The caller keeps the first ready task for itself; it is left out of the range so that no
    // worker takes it too.
    Unlink(first);
    first->state_.exchange(ZTask::kQueued);
    EnqueueRange(tasks, queueIndex, start, end, first);
    first->state_.exchange(ZTask::kRunning);
    ZTask::Run(first, this, nullptr);
    report();
  } else {
    EnqueueRange(tasks, queueIndex, start, end, nullptr);
  }
  while (ZTask* t = TakeNextTask(tasks)) {
    ZTask::Run(t, this, nullptr);
    report();
  }
  for (size_t i = start; i < end; ++i) {
    ZTask* t = tasks[i];
    while (!ZSpinRound(true, [t] { return t->State() == ZTask::kDone; })) {
    }
    report();
  }
}

void ZThreadPool::FreeQueues() {
  ZLockGuard guard(lock_);
  // Tasks still queued belong to the pool and are deleted here, so they must have been created
  // with new.
  for (int32_t q = kQueues - 1; q >= 0; --q) {
    while (ZTask* t = queues_[q].head) {
      UnlinkLocked(t);
      delete t;
    }
  }
}
