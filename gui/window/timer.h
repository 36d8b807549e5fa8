// ZTimer: the framework's periodic timer. Ticks arrive through the GUI thread's
// message loop (native_window_system.h), so they never run beside window messages;
// every timer sits on one hidden helper window that the first timer makes and the
// last one destroys.
//
//   struct Blink : ZTimer { void OnTimer() override { ...; ZTimer::OnTimer(); } };
//   Blink blink;  blink.Start(500);
//
// The native timers (per helper or real window and identifier) are kept here too:
// ZNativeTimers is what the message queue asks for due ticks. A tick that is late
// by several periods arrives once (ticks are coalesced), and the period starts
// again from that tick.
#pragma once

#include <cstdint>

#include "core/event.h"
#include "gui/window/backend.h"

class ZTimer {
 public:
  ZTimer();
  virtual ~ZTimer();
  ZTimer(const ZTimer&) = delete;
  ZTimer& operator=(const ZTimer&) = delete;

  // (Re)starts the period; an interval below 1 ms runs at 1 ms.
  void Start(int32_t intervalMs);
  void Stop();
  bool IsRunning() const { return running_; }
  // The tick; the base fires tickEvent at once.
  virtual void OnTimer();
  static void TimerProc(ZTimer* timer) { timer->OnTimer(); }

  ZEvent<ZEventArgs24> tickEvent;

  // The shared helper window (0 while no timer exists) and the number of timers.
  static uint64_t SharedWindow();
  static int32_t AliveCount();

 private:
  bool running_ = false;
};

// Helper windows without a surface (the timers' window); never 0. Destroying one
// kills its timers.
uint64_t CreateDummyOwnDCWindow(bool ownDC);
void DestroyNativeWindow(uint64_t handle);
bool IsDummyWindowAlive(uint64_t handle);

namespace ZNativeTimers {
// Sets or restarts the timer (window, id); with a timer object the tick calls its
// TimerProc instead of the window procedure.
void Set(uint64_t window, uint64_t id, int64_t periodMs, ZTimer* timer);
void Kill(uint64_t window, uint64_t id);
void KillAllOf(uint64_t window);
bool Exists(uint64_t window, uint64_t id);
int32_t Count();
// Takes the earliest timer due at nowMs as a kTimer message; else false, with the
// next due time in nextDue (-1 when there are no timers).
bool TakeDue(int64_t nowMs, ZWindowMessage& out, int64_t& nextDue);
}  // namespace ZNativeTimers
