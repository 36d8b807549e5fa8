// The step sequence editor the envelope graph menu opens: a window of a library above
// this one, reached through g_stepSequenceEditingSlot (filled at start-up).
//
//   if (ZStepSequenceEditing* e = g_stepSequenceEditingSlot.Get())
//     if (e->EditSteps(menuWindow, &count, values, env.yMin, env.yMax, env.baseValue)) ...
#pragma once

#include <cstdint>

#include "core/slot.h"

class ZControl;

class ZStepSequenceEditing {
 public:
  virtual ~ZStepSequenceEditing() = default;
  // Edits a step count and 32 step values, shown over yMin..yMax with bars from the
  // base value, in a modal window owned by owner's window. True when it ended with
  // Ok; after Cancel count and values are as they were.
  virtual bool EditSteps(ZControl* owner, int32_t* count, double* values, double yMin, double yMax,
                         double baseValue) = 0;
};
extern ZSlot<ZStepSequenceEditing> g_stepSequenceEditingSlot;
