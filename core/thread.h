// ZThread: a system thread created suspended and then resumed, whose body is the
// virtual Run (or a stored callable). Bodies poll TerminationRequested() and return
// when it is true; nothing stops a thread by force.
//
//   class Worker : public ZThread { int32_t Run() override { ... } };
//   Worker w;  w.Start();  ...  w.RequestTerminate();  w.WaitFor(ZThread::kInfinite);
//
// Pitfalls:
//  - The base destructor waits for the body, but by then the subclass is gone: a
//    subclass whose Run uses its own members must end its thread in its own
//    destructor (RequestTerminate, then WaitFor).
//  - Priorities and pinning to performance cores are best effort on Linux: without
//    the privilege to raise a priority the thread keeps the one it has.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/event.h"
#include "core/lock.h"

struct ZSystemThread;

class ZThread : public ZEventReceiver {
 public:
  static constexpr int32_t kStopped = static_cast<int32_t>(0x80000001u);
  static constexpr int32_t kRunning = static_cast<int32_t>(0x80000000u);
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  enum Priority : int32_t {
    kIdle = 0,
    kLowest = 1,
    kBelowNormal = 2,
    kNormal = 3,
    kAboveNormal = 4,
    kHighest = 5,
    kTimeCritical = 6,
  };

  ZThread();
  explicit ZThread(std::function<int32_t()> body);
  ~ZThread() override;
  ZThread(const ZThread&) = delete;
  ZThread& operator=(const ZThread&) = delete;

  void Start();
  void RequestTerminate() { terminate_.fetch_add(1); }
  bool TerminationRequested() const { return terminate_.load() > 0; }
  // True when the thread is not running (then it is stopped), false on time-out.
  // The time is measured by the replaceable clock.
  bool WaitFor(uint32_t milliseconds);
  // Level 0 (idle) to 6 (time critical); creates the system thread, suspended, if
  // it does not exist yet.
  void SetPriority(int32_t level);
  void CreateSystemThread();

  void SetCallable(std::function<int32_t()> body) { body_ = std::move(body); }
  void SetEndEventQueue(ZEventQueue* queue) { endQueue_ = queue; }
  void SetPinToPerformanceCores(bool pin) { pin_ = pin; }

  // The state word: kStopped, kRunning, or the body's result once it returned.
  int32_t State() const { return state_.load(); }
  bool HasSystemThread() const;
  // The kernel's id of the system thread; 0 when there is none.
  int64_t SystemThreadId() const;

  ZEvent16& StartEvent() { return startEvent_; }
  ZEvent16& EndEvent() { return endEvent_; }

  // Processors of the highest performance class, detected once per process.
  static uint64_t PerformanceCoreMask();

 protected:
  virtual int32_t Run();
  virtual void AfterRun() {}

 private:
  friend int32_t ZThreadProc(ZThread* thread);
  void CloseHandle();

  std::unique_ptr<ZSystemThread> handle_;
  std::atomic<int32_t> state_{kStopped};
  std::function<int32_t()> body_;
  std::atomic<int32_t> terminate_{0};
  ZLock lock_;
  ZEventQueue* endQueue_ = nullptr;
  ZEvent16 endEvent_;
  ZEvent16 startEvent_;
  bool pin_ = false;
};

// The system thread's entry: start event, body, after-run hook, end event.
int32_t ZThreadProc(ZThread* thread);
