// The geometry of a window's own frame: which frame area lies under a point, the
// cursor kind it shows, and the rectangle a resize drag gives. The window control's
// frame handling (press, drag, release) calls these with its fields.
//
//   uint8_t area = FrameHitArea(size, p, border, resX, resY, anchored);
//   ZPoint grab = ResizeGrab(size, p, area);
//   ZFrameRect r = ComputeResizedRect(position, size, p, area, grab, minSize, maxSize, resX, resY);
#pragma once

#include <cstdint>

#include "graphics/core/geometry.h"

namespace zframe {
constexpr uint8_t kLeft = 0x01, kRight = 0x02, kTop = 0x04, kBottom = 0x08;
}

// The new position and size of a resize.
struct ZFrameRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ZFrameRect&) const = default;
};

// The frame area under p (window coordinates) of a window of `size` whose frame
// border is `border` pixels: the full border in the corner squares, a quarter of it
// along the sides. An anchoredTopLeft window has no left or top edges. The caller
// answers 0 itself for a collapsed or maximized window and when a child is under p.
uint8_t FrameHitArea(ZPoint size, ZPoint p, int32_t border, bool resizableX, bool resizableY, bool anchoredTopLeft);
// The distance from the press to the right and bottom edges; 0 for an axis the
// area has no edge on.
ZPoint ResizeGrab(ZPoint size, ZPoint p, uint8_t area);
// The window's new position and size for the pointer at p (window coordinates);
// a left or top drag keeps the opposite edge in place.
ZFrameRect ComputeResizedRect(ZPoint position, ZPoint size, ZPoint p, uint8_t area, ZPoint grab, ZPoint minimal,
                              ZPoint maximal, bool resizableX, bool resizableY);
// 0 none, 12 left or right, 11 top or bottom, 10 any corner.
int32_t FrameCursorKind(uint8_t area);
