// Administrator rights: whether this process has them, and running the program
// again with them. The standard elevator asks through pkexec; tests register their
// own in g_elevatorSlot.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/slot.h"
#include "core/string.h"

class ZElevator {
 public:
  static constexpr int32_t kRefused = -1;      // not started, or the user said no
  static constexpr int32_t kUnavailable = -2;  // the system has no way to ask
  static constexpr int32_t kUnknownExit = 1;   // the copy ran, but its exit code cannot be read

  virtual ~ZElevator() = default;
  virtual bool IsElevated() = 0;
  // Runs program with the arguments (one element each, no shell) with
  // administrator rights and waits for it: its exit code (kUnknownExit when it cannot
  // be read), or kRefused or kUnavailable.
  virtual int32_t RunElevated(const ZString& program, const ZStringArray& arguments) = 0;
};

extern ZSlot<ZElevator> g_elevatorSlot;

// The registered elevator, else the pkexec one.
ZElevator& Elevator();
