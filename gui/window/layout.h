// ZLayout: a layout manager of a control's children.
#pragma once

#include <cstdint>

#include "graphics/core/geometry.h"

class ZControl;

// Measures and arranges the children it holds inside their parent.
class ZLayout {
 public:
  virtual ~ZLayout() = default;
  // Accumulates what the layout needs into the in/out values.
  virtual void Measure(ZControl* control, int32_t& extraW, int32_t& extraH, int32_t& minW, int32_t& minH,
                       int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = 0;
  // Places the held children inside rect; shrinks `left` to what the client control may use.
  virtual void ArrangeInRect(const ZRect& rect, ZControl* control, ZRect& left) = 0;
  virtual int32_t GetResizability(int32_t bits) = 0;
  virtual void DetachControl(ZControl* control) = 0;
};
