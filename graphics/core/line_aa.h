// Lines straight into a ZBitmap, without a drawer:
//
//   SoftwareLineClip(clip, p0, p1)    cuts a segment to an inclusive rectangle
//   WalkLineSegment(clip, p0, p1, f)  the anti-aliased one-pixel line as calls
//                                     f(x, y, coverage), every pixel inside clip
//   bitmap.DrawLineAA(p0, p1, pen)    that line blended into the bitmap, raising
//                                     its alpha towards the pen's mark
//
// The walk is the one of the bitmap drawer's integer lines: each step along the
// major axis paints the pixel nearest the ideal line at 255 - |f| and its neighbour
// across the line at |f| (f the distance in 1/256 pixel, -128..127); both ends are
// painted at 255, and the pixels do not depend on the order of the two points.
//
// Pitfalls:
//  - SoftwareLineClip orders the points by x (a vertical segment keeps its order)
//    and changes them even when it returns false.
//  - Within one segment no pixel is painted twice; consecutive segments share their
//    joint, which is painted by both.
#pragma once

#include <cstdint>

#include "graphics/core/geometry.h"

// The pen of ZBitmap::DrawLineAA: the colour's bytes, then the alpha the line
// leaves in the bitmap where it covers a pixel fully.
struct ZLinePen {
  uint8_t b = 0, g = 0, r = 0, a = 255;
  uint8_t alphaMark = 255;
};

// False when the rectangle is empty or nothing of the segment lies in it; true with
// both points inside the rectangle and on the segment (to integer truncation).
bool SoftwareLineClip(const ZRect& rect, ZPoint& p0, ZPoint& p1);

template <class Paint>
void WalkLineSegment(const ZRect& clip, ZPoint p0, ZPoint p1, Paint&& paint) {
  if (!SoftwareLineClip(clip, p0, p1)) return;
  auto inside = [&](int64_t x, int64_t y) {
    return x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
  };
  // 64 bits: a clipped segment of a bitmap 2^31 pixels wide still steps exactly.
  const int64_t dx = int64_t(p1.x) - p0.x, dy = int64_t(p1.y) - p0.y;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx > ady;
  const int64_t big = xMajor ? adx : ady, small = xMajor ? ady : adx;
  int64_t s1 = xMajor ? (dx > 0) - (dx < 0) : (dy > 0) - (dy < 0);
  int64_t s2 = xMajor ? (dy > 0) - (dy < 0) : (dx > 0) - (dx < 0);
  if (s2 == 0) s2 = 1;
  int64_t major = xMajor ? p0.x : p0.y, minor = xMajor ? p0.y : p0.x;
  const int64_t majorEnd = xMajor ? p1.x : p1.y;
  auto put = [&](int64_t ma, int64_t mi, uint32_t coverage) {
    int64_t x = xMajor ? ma : mi, y = xMajor ? mi : ma;
    if (inside(x, y)) paint(int32_t(x), int32_t(y), uint8_t(coverage));
  };
  int64_t e = -big;
  while (major != majorEnd) {
    const int64_t f = (256 * (big + e)) / (2 * big);
    const uint32_t af = uint32_t(f < 0 ? -f : f);
    put(major, minor, 255 - af);
    if (f != 0) put(major, f > 0 ? minor + s2 : minor - s2, af);
    e += 2 * small;
    if (e >= 0) {
      minor += s2;
      e -= 2 * big;
    }
    major += s1;
  }
  put(major, minor, 255);
}
