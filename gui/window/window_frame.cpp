#include "gui/window/window_frame.h"

#include <algorithm>

uint8_t FrameHitArea(ZPoint size, ZPoint p, int32_t border, bool resizableX, bool resizableY, bool anchoredTopLeft) {
  if (!resizableX && !resizableY) return 0;
  int32_t dx = std::min(p.x, size.x - p.x), dy = std::min(p.y, size.y - p.y);
  int32_t b = border;
  if (dx > b || dy > b) b /= 4;  // outside the corner squares the grip is narrow
  uint8_t area = 0;
  if (resizableX) {
    if (p.x > size.x - b)
      area |= zframe::kRight;
    else if (!anchoredTopLeft && p.x < b)
      area |= zframe::kLeft;
  }
  if (resizableY) {
    if (p.y > size.y - b)
      area |= zframe::kBottom;
    else if (!anchoredTopLeft && p.y < b)
      area |= zframe::kTop;
  }
  return area;
}

ZPoint ResizeGrab(ZPoint size, ZPoint p, uint8_t area) {
  ZPoint g{size.x - p.x, size.y - p.y};
  if (!(area & (zframe::kLeft | zframe::kRight))) g.x = 0;
  if (!(area & (zframe::kTop | zframe::kBottom))) g.y = 0;
  return g;
}

namespace {

// One axis: the new start and length.
void Axis(int32_t pos, int32_t len, int32_t p, bool low, bool high, int32_t grab, int32_t minimal, int32_t maximal,
          bool resizable, int32_t& newPos, int32_t& newLen) {
  newPos = pos;
  newLen = len;
  if (low) {
    newPos = pos + p;
    newLen = std::max(len - p, minimal);
  } else if (high) {
    newLen = grab + p;
  }
  newLen = std::min(newLen, resizable ? maximal : minimal);
  newLen = std::max(newLen, minimal);
  if (low) newPos = pos + len - newLen;
}

}  // namespace

ZFrameRect ComputeResizedRect(ZPoint position, ZPoint size, ZPoint p, uint8_t area, ZPoint grab, ZPoint minimal,
                              ZPoint maximal, bool resizableX, bool resizableY) {
  ZFrameRect r;
  Axis(position.x, size.x, p.x, area & zframe::kLeft, area & zframe::kRight, grab.x, minimal.x, maximal.x, resizableX,
       r.x, r.w);
  Axis(position.y, size.y, p.y, area & zframe::kTop, area & zframe::kBottom, grab.y, minimal.y, maximal.y, resizableY,
       r.y, r.h);
  return r;
}

int32_t FrameCursorKind(uint8_t area) {
  bool horizontal = area & (zframe::kLeft | zframe::kRight), vertical = area & (zframe::kTop | zframe::kBottom);
  if (horizontal && vertical) return 10;
  if (horizontal) return 12;
  if (vertical) return 11;
  return 0;
}
