#pragma once

#include <cstdint>

#include "gui/window/backend.h"

class ZControl;

// What the window system asks of the GUI object above it (ZWindows, which
// registers itself with RegisterWindowClass): the window list, the input pause
// after a hide, and the timers. Without one, windows have no modal loops, input
// is never paused and no timer ticks.
class ZWindowSystemHost {
 public:
  virtual ~ZWindowSystemHost() = default;
  // The control is being destroyed: it leaves the queued refreshes and the window
  // list, and its native window goes.
  virtual void ControlDestroyed(ZControl* control) = 0;
  virtual bool IsInWindowList(ZControl* control) const = 0;
  // Input pauses for 100 ms from now.
  virtual void PauseInput(int64_t nowMs) = 0;
  // Whether the pause holds at now; a pause that is over is cleared.
  virtual bool IsInputPaused(int64_t nowMs) = 0;
  // Native timers of a window (or helper window) and identifier.
  virtual void SetTimer(uint64_t window, uint64_t id, int64_t periodMs) = 0;
  virtual void KillTimer(uint64_t window, uint64_t id) = 0;
  virtual void KillTimers(uint64_t window) = 0;
  // The earliest timer due at now as a kTimer message; else false, with the next
  // due time in nextDue (-1 when there are no timers).
  virtual bool TakeDueTimer(int64_t nowMs, ZWindowMessage& out, int64_t& nextDue) = 0;
  // A timer object's tick, unless the timer was stopped meanwhile.
  virtual void RunTimer(const ZWindowMessage& msg) = 0;
};
