/*
 * Clips a segment to an inclusive rectangle and blends an anti-aliased line into a bitmap.
 * DrawLineAA hands the bitmap's clip to WalkLineSegment, which clips through SoftwareLineClip and
 * calls back for each pixel.
 */
#include "graphics/core/line_aa.h"

#include <utility>

#include "graphics/core/bitmap.h"
#include "graphics/core/pixel_rules.h"

namespace {

// One bit per side; points on an edge count as inside. A bit shared by both ends means the segment
// lies wholly beyond that side.
int OutCode(const ZRect& r, const ZPoint& p) {
  return (p.x < r.left ? 1 : 0) | (p.x > r.right ? 2 : 0) | (p.y < r.top ? 4 : 0) | (p.y > r.bottom ? 8 : 0);
}

// a + d * n / m, truncated toward zero: the products of two 32-bit differences need
// more than 64 bits; the result lies between two int32 coordinates.
int32_t Along(int32_t a, int64_t d, int64_t n, int64_t m) { return int32_t(a + __int128(d) * n / m); }

}  // namespace

bool SoftwareLineClip(const ZRect& r, ZPoint& p0, ZPoint& p1) {
  if (r.IsEmpty()) return false;
  // With p0 leftmost, a left cut moves only p0 and a right cut only p1.
  if (p1.x < p0.x) std::swap(p0, p1);
  int c0 = OutCode(r, p0), c1 = OutCode(r, p1);
  if (c0 & c1) return false;
  const int64_t dx = int64_t(p1.x) - p0.x;
  // The shared-bit test has passed, so p1 is not left of the rectangle too and dx is above zero.
  if ((c0 | c1) & 1) {
    p0.y = Along(p0.y, int64_t(p1.y) - p0.y, int64_t(r.left) - p0.x, dx);
    p0.x = r.left;
  }
  if ((c0 | c1) & 2) {
    p1.y = Along(p1.y, -(int64_t(p1.y) - p0.y), int64_t(p1.x) - r.right, int64_t(p1.x) - p0.x);
    p1.x = r.right;
  }
  // The cuts in x moved the y values, so the codes must be taken again.
  c0 = OutCode(r, p0);
  c1 = OutCode(r, p1);
  if (c0 & c1) return false;
  if ((c0 | c1) & 4) {
    const int64_t ex = int64_t(p1.x) - p0.x, ey = int64_t(p1.y) - p0.y;
    if (p0.y < r.top) {
      p0.x = Along(p0.x, ex, int64_t(r.top) - p0.y, ey);
      p0.y = r.top;
    } else {
      p1.x = Along(p1.x, ex, int64_t(r.top) - p1.y, ey);
      p1.y = r.top;
    }
  }
  if ((c0 | c1) & 8) {
    const int64_t ex = int64_t(p1.x) - p0.x, ey = int64_t(p1.y) - p0.y;
    if (p0.y > r.bottom) {
      p0.x = Along(p0.x, -ex, int64_t(p0.y) - r.bottom, ey);
      p0.y = r.bottom;
    } else {
      p1.x = Along(p1.x, -ex, int64_t(p1.y) - r.bottom, ey);
      p1.y = r.bottom;
    }
  }
  return true;
}

void ZBitmap::DrawLineAA(ZPoint from, ZPoint to, const ZLinePen& pen) {
  if (compact_ || !pixels_) return;
  const uint32_t colour = uint32_t(pen.r) << 16 | uint32_t(pen.g) << 8 | pen.b;
  bool painted = false;
  WalkLineSegment(clip_, from, to, [&](int32_t x, int32_t y, uint8_t coverage) {
    uint32_t& d = PixelWord(x, y);
    uint32_t out = zpixel::ApplyRule<zmode::kAlphaBlend>(d, colour, zpixel::Weight(pen.a, coverage));
    uint32_t mark = zpixel::Weight(pen.alphaMark, coverage);
    // Alpha is only raised to the mark, never lowered.
    if ((out >> 24) < mark) out = (out & 0x00FFFFFFu) | mark << 24;
    d = out;
    painted = true;
  });
  if (painted) SetChanged();
}
