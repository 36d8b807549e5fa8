// The rasterising walks of the round shapes, apart from any pixel rule. Each hands
// full-coverage runs to span(y, x0, x1) (already cut to the clip) and single
// pixels to paint(x, y, coverage) (already tested against the clip); tests hand in
// a ZCoverageSink instead of a bitmap.
//
//   WalkRoundRectOutline(clip, rect, radius, span, paint)
//   WalkRoundRectFill(clip, rect, radius, span, paint)
//   WalkCircleOutline(clip, centre, radius, paint)
//   WalkCircleFill(clip, centre, radius, span, paint)
//
// No walk touches a pixel twice; rect has ordered corners.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "graphics/core/geometry.h"

namespace kv::graphics_internal {

// Round rectangles hold their radius to this, so that r * r and the offsets'
// squares stay within 32 bits.
constexpr int32_t kRoundRectRadiusLimit = 32767;
// Beyond this radius (far beyond any bitmap) a circle's outline draws only its
// four axis points, so that a wild radius cannot walk for seconds.
constexpr int64_t kCircleOutlineRadiusLimit = int64_t(1) << 20;

inline bool InClip(const ZRect& c, int64_t x, int64_t y) {
  return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
}

// The corner radius held to half the shorter side and to the limit.
inline int32_t LimitRoundRadius(const ZRect& r, int32_t radius) {
  const int64_t h = std::min((int64_t(r.right) - r.left) / 2, (int64_t(r.bottom) - r.top) / 2);
  int64_t v = std::min<int64_t>(radius, h);
  if (v > kRoundRectRadiusLimit) v = kRoundRectRadiusLimit;
  return int32_t(v);
}

// Full-coverage columns x0..x1 of row y, cut to the clip.
template <class Span>
void ClippedSpan(const ZRect& c, int64_t y, int64_t x0, int64_t x1, Span& span) {
  if (y < c.top || y > c.bottom) return;
  if (x0 < c.left) x0 = c.left;
  if (x1 > c.right) x1 = c.right;
  if (x0 <= x1) span(int32_t(y), int32_t(x0), int32_t(x1));
}

// Rows y0..y1 of columns x0..x1, cut to the clip.
template <class Span>
void ClippedBand(const ZRect& c, int64_t y0, int64_t y1, int64_t x0, int64_t x1, Span& span) {
  if (y0 < c.top) y0 = c.top;
  if (y1 > c.bottom) y1 = c.bottom;
  if (x0 < c.left) x0 = c.left;
  if (x1 > c.right) x1 = c.right;
  if (x0 > x1) return;
  for (int64_t y = y0; y <= y1; ++y) span(int32_t(y), int32_t(x0), int32_t(x1));
}

// The outline walk's step k of a quarter circle of radius r: the outer offset c and
// the outer pixel's coverage a (the inner one takes 255 - a).
struct ZArcStep {
  int64_t c;
  uint32_t a;
};
inline ZArcStep ArcStep(int64_t r, int64_t k) {
  const float s = std::sqrt(float((r - k) * (r + k)));
  const float c1 = s + 1.0f;
  const int64_t c = int64_t(c1);
  const float d = std::fabs(float(c) - s);
  const float m = d * -255.0f;
  const float a = m + 255.0f;
  return {c, uint32_t(int64_t(a)) & 255u};
}

// The coverage of a pixel at squared distance m from a centre, for radius r.
inline uint8_t DiscCoverage(float r, int64_t m) {
  const float d = std::sqrt(float(m));
  float v = (r - d) + 1.0f;
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) return 0;
  return uint8_t(std::nearbyint(v * 255.0f));
}

// Four pixels (cr + u, cb + v), (cr + u, ct - v), (cl - u, cb + v), (cl - u, ct - v).
template <class Paint>
void CornerGroup(const ZRect& clip, int64_t cl, int64_t ct, int64_t cr, int64_t cb, int64_t u, int64_t v,
                 uint8_t a, Paint& paint) {
  const int64_t px[4] = {cr + u, cr + u, cl - u, cl - u}, py[4] = {cb + v, ct - v, cb + v, ct - v};
  for (int i = 0; i < 4; ++i)
    if (InClip(clip, px[i], py[i])) paint(int32_t(px[i]), int32_t(py[i]), a);
}

template <class Span, class Paint>
void WalkRoundRectOutline(const ZRect& clip, const ZRect& rect, int32_t radius, Span&& span, Paint&& paint) {
  const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  const int64_t r = LimitRoundRadius(rect, radius);
  if (r < 1) {
    ClippedSpan(clip, top, left, right, span);
    if (bottom != top) ClippedSpan(clip, bottom, left, right, span);
    if (bottom - top >= 2) {
      ClippedBand(clip, top + 1, bottom - 1, left, left, span);
      if (right != left) ClippedBand(clip, top + 1, bottom - 1, right, right, span);
    }
    return;
  }
  const int64_t cl = left + r, cr = right - r, ct = top + r, cb = bottom - r;
  // The sides with their end pixels cr and cb: the straight part of each side once.
  ClippedSpan(clip, top, cl, cr, span);
  ClippedSpan(clip, bottom, cl, cr, span);
  ClippedBand(clip, ct, cb, left, left, span);
  ClippedBand(clip, ct, cb, right, right, span);
  int64_t k = 1;
  ZArcStep st = ArcStep(r, k);
  for (; k + 1 < st.c; st = ArcStep(r, ++k)) {
    const uint8_t a = uint8_t(st.a), b = uint8_t(255 - st.a);
    CornerGroup(clip, cl, ct, cr, cb, k, st.c, a, paint);
    CornerGroup(clip, cl, ct, cr, cb, st.c, k, a, paint);
    CornerGroup(clip, cl, ct, cr, cb, k, st.c - 1, b, paint);
    CornerGroup(clip, cl, ct, cr, cb, st.c - 1, k, b, paint);
  }
  CornerGroup(clip, cl, ct, cr, cb, k, st.c, uint8_t(st.a), paint);
  if (k < st.c) {
    CornerGroup(clip, cl, ct, cr, cb, st.c, k, uint8_t(st.a), paint);
    CornerGroup(clip, cl, ct, cr, cb, k, st.c - 1, uint8_t(255 - st.a), paint);
  }
}

template <class Span, class Paint>
void WalkRoundRectFill(const ZRect& clip, const ZRect& rect, int32_t radius, Span&& span, Paint&& paint) {
  const int64_t x0 = rect.left, y0 = rect.top, x1 = rect.right, y1 = rect.bottom;
  const int64_t r = LimitRoundRadius(rect, radius);
  if (r < 1) {
    ClippedBand(clip, y0, y1, x0, x1, span);
    return;
  }
  const int64_t xl = x0 + r, xr = x1 - r, yt = y0 + r, yb = y1 - r;
  ClippedBand(clip, y0, yt - 1, xl, xr - 1, span);
  ClippedBand(clip, yb, y1, xl, xr - 1, span);
  ClippedBand(clip, yt, yb - 1, x0, x1, span);
  const float rf = float(r), rr = float(r * r);
  auto reach = [&](int64_t dy) {
    const float t = float(dy < 0 ? -dy : dy) - 0.5f;
    const float q = rr - t * t;
    return int64_t(std::sqrt(q) + 0.99f);
  };
  auto cap = [&](int64_t y) {
    if (y < clip.top || y > clip.bottom) return;
    const int64_t n = reach(r);
    for (int64_t dx = -n; dx <= -1; ++dx)
      if (InClip(clip, xl + dx, y)) paint(int32_t(xl + dx), int32_t(y), DiscCoverage(rf, dx * dx + r * r));
    for (int64_t dx = 0; dx <= n; ++dx)
      if (InClip(clip, xr + dx, y)) paint(int32_t(xr + dx), int32_t(y), DiscCoverage(rf, dx * dx + r * r));
  };
  auto cornerRow = [&](int64_t y, int64_t dy) {
    if (y < clip.top || y > clip.bottom) return;
    const int64_t d = reach(dy);
    const uint8_t a = DiscCoverage(rf, d * d + dy * dy);
    if (InClip(clip, xl - d, y)) paint(int32_t(xl - d), int32_t(y), a);
    ClippedSpan(clip, y, xl - d + 1, xl - 1, span);
    ClippedSpan(clip, y, xr, xr + d - 1, span);
    if (InClip(clip, xr + d, y)) paint(int32_t(xr + d), int32_t(y), a);
  };
  cap(y0);
  for (int64_t dy = 1 - r; dy <= -1; ++dy) cornerRow(yt + dy, dy);
  for (int64_t dy = 0; dy <= r - 1; ++dy) cornerRow(yb + dy, dy);
  cap(y1);
}

template <class Paint>
void WalkCircleOutline(const ZRect& clip, ZPoint centre, int32_t radius, Paint&& paint) {
  const int64_t x = centre.x, y = centre.y;
  if (radius == 0) {
    if (InClip(clip, x, y)) paint(int32_t(x), int32_t(y), uint8_t(255));
    return;
  }
  // A negative radius walks the same circle with its axis points mirrored; the
  // signed rejection then passes only a circle wholly inside the clip.
  const int64_t r = radius;
  if (x - r > clip.right || x + r < clip.left || y - r > clip.bottom || y + r < clip.top) return;
  auto put = [&](int64_t px, int64_t py, uint8_t c) {
    if (InClip(clip, px, py)) paint(int32_t(px), int32_t(py), c);
  };
  put(x, y + r, 255);
  put(x, y - r, 255);
  put(x + r, y, 255);
  put(x - r, y, 255);
  if (std::llabs(r) > kCircleOutlineRadiusLimit) return;
  // Past this offset none of a step's points can lie inside the clip.
  const int64_t far = std::max(std::max(std::llabs(clip.left - x), std::llabs(clip.right - x)),
                               std::max(std::llabs(clip.top - y), std::llabs(clip.bottom - y)));
  auto ring = [&](int64_t i, int64_t n, uint8_t c, bool both) {
    put(x + i, y + n, c);
    put(x + i, y - n, c);
    put(x - i, y + n, c);
    put(x - i, y - n, c);
    if (!both) return;
    put(x + n, y + i, c);
    put(x + n, y - i, c);
    put(x - n, y + i, c);
    put(x - n, y - i, c);
  };
  int64_t i = 1;
  ZArcStep st = ArcStep(r, i);
  for (; i + 1 < st.c; st = ArcStep(r, ++i)) {
    if (i > far) return;
    ring(i, st.c, uint8_t(st.a), true);
    if (st.a != 255) ring(i, st.c - 1, uint8_t(255 - st.a), true);
  }
  if (i < st.c) {
    ring(i, st.c, uint8_t(st.a), true);
    if (st.a != 255) ring(i, st.c - 1, uint8_t(255 - st.a), false);
  } else {
    ring(i, st.c, uint8_t(st.a), false);
  }
}

template <class Span, class Paint>
void WalkCircleFill(const ZRect& clip, ZPoint centre, int32_t radius, Span&& span, Paint&& paint) {
  const int64_t cx = centre.x, cy = centre.y, r = radius;
  if (r < 1) return;
  if (cx - r > clip.right || cx + r < clip.left || cy - r > clip.bottom || cy + r < clip.top) return;
  const int64_t first = std::max<int64_t>(-r, clip.top - cy), last = std::min<int64_t>(r, clip.bottom - cy);
  const double s = double(r * r);
  const float rf = float(r);
  for (int64_t dy = first; dy <= last; ++dy) {
    const double t = double(dy < 0 ? -dy : dy) - 0.5;
    const float q = float(s - t * t);
    if (q < 0.0f) continue;
    const int64_t hw = int64_t(std::sqrt(q) + 0.5f);
    const int64_t a = std::max<int64_t>(-hw, clip.left - cx), b = std::min<int64_t>(hw, clip.right - cx);
    if (a > b) continue;
    const int64_t yy = cy + dy;
    // The caps are the rows ±r of the whole disc, and only the disc's own ends are
    // measured: a clip never changes a pixel's coverage.
    if (dy == -r || dy == r) {
      for (int64_t dx = a; dx <= b; ++dx) paint(int32_t(cx + dx), int32_t(yy), DiscCoverage(rf, dx * dx + dy * dy));
      continue;
    }
    const uint8_t end = DiscCoverage(rf, hw * hw + dy * dy);
    if (a == -hw) paint(int32_t(cx - hw), int32_t(yy), end);
    const int64_t runA = a == -hw ? a + 1 : a, runB = b == hw ? b - 1 : b;
    if (runA <= runB) span(int32_t(yy), int32_t(cx + runA), int32_t(cx + runB));
    if (b == hw && hw != 0) paint(int32_t(cx + hw), int32_t(yy), end);
  }
}

}  // namespace kv::graphics_internal
