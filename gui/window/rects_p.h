// Rectangle arithmetic of the control base (inclusive rectangles).
#pragma once

#include <algorithm>

#include "graphics/core/geometry.h"

namespace kv::gui_internal {

// Bounding box; an empty rectangle adds nothing.
inline ZRect Union(const ZRect& a, const ZRect& b) {
  if (b.IsEmpty()) return a;
  if (a.IsEmpty()) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

inline ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

}  // namespace kv::gui_internal
