#include "gui/window/timer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "core/clock.h"

namespace {

struct NativeTimer {
  uint64_t window;
  uint64_t id;
  int64_t period;
  int64_t due;
  ZTimer* timer;
};

// Timers may be set before any window system is installed (ZWindows starts its
// own at construction), so the table is process-wide.
std::mutex& TimerMutex() {
  static std::mutex m;
  return m;
}
std::vector<NativeTimer>& Table() {
  static std::vector<NativeTimer> t;
  return t;
}

constexpr uint64_t kFirstDummyHandle = uint64_t(1) << 62;

std::mutex& DummyLock() {
  static std::mutex m;
  return m;
}
std::set<uint64_t>& DummyWindows() {
  static std::set<uint64_t> s;
  return s;
}
uint64_t g_nextDummy = kFirstDummyHandle;

std::atomic<uint64_t> g_sharedWindow{0};
std::atomic<int32_t> g_alive{0};

}  // namespace

uint64_t CreateDummyOwnDCWindow(bool) {
  std::lock_guard<std::mutex> hold(DummyLock());
  uint64_t h = g_nextDummy++;
  DummyWindows().insert(h);
  return h;
}

void DestroyNativeWindow(uint64_t handle) {
  if (!handle) return;
  ZNativeTimers::KillAllOf(handle);
  std::lock_guard<std::mutex> hold(DummyLock());
  DummyWindows().erase(handle);
}

bool IsDummyWindowAlive(uint64_t handle) {
  std::lock_guard<std::mutex> hold(DummyLock());
  return DummyWindows().count(handle) != 0;
}

void ZNativeTimers::Set(uint64_t window, uint64_t id, int64_t periodMs, ZTimer* timer) {
  int64_t period = std::max<int64_t>(periodMs, 1);
  int64_t now = ZNowMs();
  std::lock_guard<std::mutex> hold(TimerMutex());
  for (NativeTimer& t : Table()) {
    if (t.window == window && t.id == id) {
      t.period = period;
      t.due = now + period;
      t.timer = timer;
      return;
    }
  }
  Table().push_back({window, id, period, now + period, timer});
}

void ZNativeTimers::Kill(uint64_t window, uint64_t id) {
  std::lock_guard<std::mutex> hold(TimerMutex());
  auto& t = Table();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const NativeTimer& e) { return e.window == window && e.id == id; }),
          t.end());
}

void ZNativeTimers::KillAllOf(uint64_t window) {
  std::lock_guard<std::mutex> hold(TimerMutex());
  auto& t = Table();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const NativeTimer& e) { return e.window == window; }), t.end());
}

bool ZNativeTimers::Exists(uint64_t window, uint64_t id) {
  std::lock_guard<std::mutex> hold(TimerMutex());
  for (const NativeTimer& t : Table())
    if (t.window == window && t.id == id) return true;
  return false;
}

int32_t ZNativeTimers::Count() {
  std::lock_guard<std::mutex> hold(TimerMutex());
  return int32_t(Table().size());
}

bool ZNativeTimers::TakeDue(int64_t nowMs, ZWindowMessage& out, int64_t& nextDue) {
  std::lock_guard<std::mutex> hold(TimerMutex());
  NativeTimer* best = nullptr;
  for (NativeTimer& t : Table())
    if (!best || t.due < best->due) best = &t;
  if (!best) {
    nextDue = -1;
    return false;
  }
  if (best->due > nowMs) {
    nextDue = best->due;
    return false;
  }
  best->due = nowMs + best->period;
  out = ZWindowMessage();
  out.message = zmsg::kTimer;
  out.window = best->window;
  out.wParam = int64_t(best->id);
  out.pointer = best->timer;
  return true;
}

ZTimer::ZTimer() {
  if (g_alive.fetch_add(1) == 0 || g_sharedWindow.load() == 0) g_sharedWindow.store(CreateDummyOwnDCWindow(false));
}

ZTimer::~ZTimer() {
  Stop();
  if (g_alive.fetch_sub(1) == 1) {
    DestroyNativeWindow(g_sharedWindow.exchange(0));
  }
}

uint64_t ZTimer::SharedWindow() { return g_sharedWindow.load(); }
int32_t ZTimer::AliveCount() { return g_alive.load(); }

void ZTimer::Start(int32_t intervalMs) {
  Stop();
  ZNativeTimers::Set(g_sharedWindow.load(), reinterpret_cast<uint64_t>(this), intervalMs, this);
  running_ = true;
}

void ZTimer::Stop() {
  if (!running_) return;
  running_ = false;
  ZNativeTimers::Kill(g_sharedWindow.load(), reinterpret_cast<uint64_t>(this));
}

void ZTimer::OnTimer() {
  ZEventArgs24 arg{nullptr, this, 0};
  tickEvent.ExecuteImmediately(&arg);
}
