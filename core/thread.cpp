#include "core/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/exception.h"

struct ZSystemThread {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  bool resumed = false;
  bool finished = false;
  pid_t tid = 0;

  void Resume() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      resumed = true;
    }
    changed.notify_all();
  }
  bool Finished() {
    std::lock_guard<std::mutex> hold(mutex);
    return finished;
  }
};

namespace {

// The system priorities of the levels, as nice values (higher is lower priority).
constexpr int kNiceOfLevel[7] = {19, 10, 5, 0, -5, -10, -20};

std::atomic<uint64_t> performanceMask{~0ull};
std::once_flag performanceOnce;

// Parses a kernel cpu list such as "0-3,8,10-11" into a mask of the first 64.
uint64_t ParseCpuList(const std::string& text) {
  uint64_t mask = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(i, end - i);
    size_t dash = part.find('-');
    try {
      int lo = std::stoi(part.substr(0, dash));
      int hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
      for (int c = lo; c <= hi && c < 64; ++c)
        if (c >= 0) mask |= 1ull << c;
    } catch (...) {
    }
    i = end + 1;
  }
  return mask;
}

uint64_t DetectPerformanceCores() {
  // Hybrid Intel parts list their performance cores here.
  std::ifstream core("/sys/devices/cpu_core/cpus");
  std::string line;
  if (core && std::getline(core, line)) return ParseCpuList(line);
  // Elsewhere the cores of the highest capacity are the performance cores.
  uint64_t mask = 0;
  long best = -1;
  for (int c = 0; c < 64; ++c) {
    std::ifstream cap("/sys/devices/system/cpu/cpu" + std::to_string(c) + "/cpu_capacity");
    long value;
    if (!(cap >> value)) continue;
    if (value > best) {
      best = value;
      mask = 0;
    }
    if (value == best) mask |= 1ull << c;
  }
  return mask;
}

}  // namespace

uint64_t ZThread::PerformanceCoreMask() {
  std::call_once(performanceOnce, [] {
    ZGuardedCall("Detect CPU performance information", [] {
      uint64_t mask = DetectPerformanceCores();
      if (mask != 0) performanceMask.store(mask);
    });
  });
  return performanceMask.load();
}

ZThread::ZThread() = default;

ZThread::ZThread(std::function<int32_t()> body) : body_(std::move(body)) {}

ZThread::~ZThread() {
  {
    ZLockGuard guard(lock_);
    if (handle_) {
      terminate_.fetch_add(1);
      if (state_.load() == kRunning) {
        CloseHandle();
        state_.store(kStopped);
      }
      CloseHandle();
    }
  }
  // The events and the lock go with the members.
}

int32_t ZThread::Run() {
  return body_ ? body_() : -1;
}

bool ZThread::HasSystemThread() const {
  ZLockGuard guard(const_cast<ZLock&>(lock_));
  return handle_ != nullptr;
}

int64_t ZThread::SystemThreadId() const {
  ZLockGuard guard(const_cast<ZLock&>(lock_));
  return handle_ ? handle_->tid : 0;
}

void ZThread::CreateSystemThread() {
  ZLockGuard guard(lock_);
  if (handle_) return;
  uint64_t mask = PerformanceCoreMask();
  auto h = std::make_unique<ZSystemThread>();
  ZSystemThread* raw = h.get();
  try {
    h->thread = std::thread([this, raw] {
      {
        std::unique_lock<std::mutex> hold(raw->mutex);
        raw->tid = static_cast<pid_t>(syscall(SYS_gettid));
        raw->changed.notify_all();
        raw->changed.wait(hold, [raw] { return raw->resumed; });
      }
      ZThreadProc(this);
      {
        std::lock_guard<std::mutex> hold(raw->mutex);
        raw->finished = true;
      }
      raw->changed.notify_all();
    });
  } catch (const std::exception&) {
    // Refused by the system, or no memory for the thread.
    ZException::Throw("Could not create system thread.", 0);
  }
  {
    std::unique_lock<std::mutex> hold(raw->mutex);
    raw->changed.wait(hold, [raw] { return raw->tid != 0; });
  }
  if (pin_) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < 64; ++c)
      if (mask & (1ull << c)) CPU_SET(c, &set);
    // Best effort: a refused mask leaves the thread on every processor.
    pthread_setaffinity_np(h->thread.native_handle(), sizeof set, &set);
  }
  handle_ = std::move(h);
}

void ZThread::Start() {
  ZLockGuard guard(lock_);
  state_.store(kRunning);
  terminate_.exchange(0);
  // A system thread whose body already returned cannot run again: start a new one.
  if (handle_ && handle_->Finished()) CloseHandle();
  try {
    CreateSystemThread();
  } catch (...) {
    state_.store(kStopped);  // still usable: a later Start tries again
    throw;
  }
  state_.store(kRunning);
  handle_->Resume();
}

void ZThread::SetPriority(int32_t level) {
  CreateSystemThread();
  if (level < 0 || level > 6) ZException::Throw("Could not set thread priority.", 0);
  pid_t tid;
  {
    ZLockGuard guard(lock_);
    tid = handle_->tid;
  }
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceOfLevel[level]) != 0) {
    // Without the privilege to raise a priority the thread keeps its own; a thread
    // that has already ended has none to change.
    if (errno != EACCES && errno != EPERM && errno != ESRCH)
      ZException::Throw("Could not set thread priority.", 0);
  }
}

void ZThread::CloseHandle() {
  if (!handle_) return;
  // A thread that was never resumed sees the raised counter and returns at once.
  handle_->Resume();
  if (handle_->thread.joinable()) handle_->thread.join();
  handle_.reset();
}

bool ZThread::WaitFor(uint32_t milliseconds) {
  if (state_.load() != kRunning) return true;
  ZSystemThread* h;
  {
    ZLockGuard guard(lock_);
    h = handle_.get();
  }
  if (!h) return true;
  if (milliseconds == kInfinite) {
    std::unique_lock<std::mutex> hold(h->mutex);
    h->changed.wait(hold, [h] { return h->finished; });
  } else {
    const int64_t deadline = ZNowMs() + milliseconds;
    while (!h->Finished()) {
      int64_t left = deadline - ZNowMs();
      if (left <= 0) return false;
      ZSleepMs(left < 1 ? left : 1);
    }
  }
  {
    ZLockGuard guard(lock_);
    CloseHandle();
  }
  state_.store(kStopped);
  terminate_.exchange(0);
  return true;
}

int32_t ZThreadProc(ZThread* thread) {
  if (!thread || thread->terminate_.load() > 0) return 0;
  int32_t result = -1;
  try {
    ZEventArgs16 start{nullptr, thread};
    thread->startEvent_.ExecuteImmediately(&start);
    try {
      result = thread->Run();
    } catch (const ZException&) {
      result = -1;
    }
    try {
      thread->AfterRun();
      if (thread->endQueue_) {
        ZEventArgs16 end{thread->endQueue_, thread};
        thread->endEvent_.Post(thread->endQueue_, end);
      }
    } catch (const ZException&) {
      return -1;
    }
    thread->state_.store(result);
    return result;
  } catch (...) {
    ReportSystemExceptionIn("ZThreadProc");
    return -1;
  }
}
