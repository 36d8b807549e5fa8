// The rasterising walks of the bitmap drawer's float lines and polygons, apart from
// any pixel rule: each calls a painter the per-mode routines supply (tests hand in
// a ZCoverageSink instead).
//
//   WalkLineSegmentF(clip, p0, p1, paint)     paint(x, y, coverage), four-pixel samples
//   BuildPolygonEdges(count, pointAt, edges)  the non-horizontal edges of a closed path
//   WalkPolygonSpans(edges, clip, scratch, span)  span(y, first, last): non-zero rule
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "graphics/core/geometry.h"

namespace kv::graphics_internal {

#if defined(__x86_64__) || defined(__i386__)
// The solid AlphaBlend run of the fills, eight words at a time for a weight in
// 1..254; only where HasAvx2(). Returns how many words it did (a multiple of 8).
int32_t BlendSolidRunAvx2(uint32_t* row, int32_t n, uint32_t colour);
#endif

// Cuts a float segment to the rectangle (x0 <= x1 afterwards). False when the
// rectangle is empty or nothing of the segment lies in it; true with both points
// finite, inside the rectangle and on the segment.
bool ClipLineToRectF(const ZRectF& rect, ZPointF& p0, ZPointF& p1);

// Samples one pixel length apart from p0 (near-vertical: from the upper end) on;
// each spreads 255 over the four pixels around it. Only pixels inside clip are painted.
template <class Paint>
void WalkLineSegmentF(const ZRect& clip, ZPointF p0, ZPointF p1, Paint&& paint) {
  const ZRectF r{double(clip.left), double(clip.top), double(clip.right), double(clip.bottom)};
  if (!ClipLineToRectF(r, p0, p1)) return;
  const double dx = p1.x - p0.x, dy = p1.y - p0.y, l2 = dx * dx + dy * dy;
  double ux = 1.0, uy = 0.0;
  if (l2 != 0.0) {
    const double inv = 1.0 / std::sqrt(l2);
    ux = dx * inv;
    uy = dy * inv;
  }
  const double slack = double(1.2e-38f);
  auto sample = [&](double x, double y) {
    const int32_t ix = int32_t(x), iy = int32_t(y);
    const uint32_t fx = uint32_t((x - ix) * 255.0), fy = uint32_t((y - iy) * 255.0);
    const uint32_t w[4] = {((fx + 1) * fy) >> 8, ((fx + 1) * (255 - fy)) >> 8, (fy * (256 - fx)) >> 8,
                           ((255 - fy) * (256 - fx)) >> 8};
    const int32_t px[4] = {ix + 1, ix + 1, ix, ix}, py[4] = {iy + 1, iy, iy + 1, iy};
    for (int i = 0; i < 4; ++i)
      if (w[i] != 0 && px[i] >= clip.left && px[i] <= clip.right && py[i] >= clip.top && py[i] <= clip.bottom)
        paint(px[i], py[i], uint8_t(w[i]));
  };
  // Positions stay inside the clip but for rounding: fractions below 0 truncate to 0.
  auto clampSample = [&](double x, double y) {
    sample(x < r.left ? r.left : (x > r.right ? r.right : x), y < r.top ? r.top : (y > r.bottom ? r.bottom : y));
  };
  if (std::fabs(ux) < 0.001) {
    const bool down = p0.y <= p1.y;
    const ZPointF from = down ? p0 : p1, to = down ? p1 : p0;
    const double sx = down ? ux : -ux, sy = down ? uy : -uy;
    double x = from.x, y = from.y;
    for (int64_t i = 0; i == 0 || y <= to.y + slack; ++i, x = from.x + sx * double(i), y = from.y + sy * double(i))
      clampSample(x, y);
    return;
  }
  double x = p0.x, y = p0.y;
  for (int64_t i = 0; i == 0 || x <= p1.x + slack; ++i, x = p0.x + ux * double(i), y = p0.y + uy * double(i))
    clampSample(x, y);
}

// One non-horizontal edge: x is the crossing of the current row in 16.16.
struct ZPolygonEdge {
  int32_t x, x0, y0, x1, y1, winding;
};

// Coordinates held to +-32767 so that x * 65536 fits in 32 bits; painting stays
// inside the clip whatever the shape becomes.
constexpr int64_t kPolygonLimit = 32767;
inline int32_t HoldPolygonCoordinate(int64_t v) {
  return int32_t(v < -kPolygonLimit ? -kPolygonLimit : (v > kPolygonLimit ? kPolygonLimit : v));
}
// A float coordinate: NaN is 0, anything beyond the limit the limit, else truncated.
inline int32_t HoldPolygonCoordinate(double v) {
  if (!(v == v)) return 0;
  if (v <= -double(kPolygonLimit)) return -int32_t(kPolygonLimit);
  if (v >= double(kPolygonLimit)) return int32_t(kPolygonLimit);
  return int32_t(v);
}

// The edges of the closed path pointAt(0) .. pointAt(count - 1), beginning with the
// closing edge from the last point to the first; horizontal edges are left out.
template <class PointAt>
void BuildPolygonEdges(int32_t count, PointAt&& pointAt, std::vector<ZPolygonEdge>& edges) {
  edges.clear();
  if (count <= 0) return;
  ZPoint prev = pointAt(count - 1);
  for (int32_t i = 0; i < count; ++i) {
    const ZPoint cur = pointAt(i);
    if (prev.y != cur.y) {
      const bool down = prev.y < cur.y;
      const ZPoint& t = down ? prev : cur;
      const ZPoint& b = down ? cur : prev;
      edges.push_back({t.x * 65536, t.x, t.y, b.x, b.y, down ? 1 : -1});
    }
    prev = cur;
  }
}

// The scratch of the polygon walk, kept by the drawer from call to call.
struct ZPolygonScratch {
  std::vector<ZPolygonEdge> edges, active, sort;
};

// Stable bottom-up merge sort with scratch from the heap.
template <class Less>
void MergeSortEdges(std::vector<ZPolygonEdge>& v, std::vector<ZPolygonEdge>& scratch, Less less) {
  const size_t n = v.size();
  if (n < 2) return;
  scratch.resize(n);
  ZPolygonEdge* from = v.data();
  ZPolygonEdge* to = scratch.data();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != v.data()) std::copy(from, from + n, v.data());
}

// Paints the rows of the edge list by the non-zero winding rule: span(y, c, d)
// for each run of pixels c..d (c <= d, inside clip), each pixel once.
template <class Span>
void WalkPolygonSpans(ZPolygonScratch& s, const ZRect& clip, Span&& span) {
  std::vector<ZPolygonEdge>& edges = s.edges;
  std::vector<ZPolygonEdge>& active = s.active;
  active.clear();
  if (edges.empty() || clip.IsEmpty()) return;
  MergeSortEdges(edges, s.sort, [](const ZPolygonEdge& a, const ZPolygonEdge& b) {
    if (a.y0 != b.y0) return a.y0 < b.y0;
    if (a.x != b.x) return a.x < b.x;
    if (a.x1 != b.x1) return a.x1 < b.x1;
    return a.x0 < b.x0;
  });
  size_t next = 0;
  int32_t y = edges[0].y0;
  while (next < edges.size() && edges[next].y0 == y) active.push_back(edges[next++]);
  while (!active.empty()) {
    if (y > clip.bottom) break;
    if (y >= clip.top) {
      auto weight = [y](const ZPolygonEdge& e) { return (y > e.y0 && y < e.y1) ? 2 * e.winding : e.winding; };
      const size_t n = active.size();
      int32_t start = clip.left;
      for (size_t k = 0; k < n;) {
        int32_t c = (active[k].x + 65535) >> 16;
        if (c < start) c = start;
        if (c > clip.right) break;
        int32_t sum = weight(active[k]);
        size_t j = k;
        while (sum != 0 && j + 1 < n) sum += weight(active[++j]);
        const int32_t e = active[j].x >> 16;
        if (e < clip.left) {
          start = c;
        } else {
          int32_t d = e < clip.right ? e : clip.right;
          if (d < c) d = c;
          span(y, c, d);
          start = d + 1;
        }
        k = j + 1;
      }
    }
    size_t keep = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      ZPolygonEdge e = active[i];
      if (y >= e.y1) continue;
      e.x = int32_t(int64_t(e.x0) * 65536 +
                    (int64_t(e.x1 - e.x0) * (int64_t(y) + 1 - e.y0) * 65536) / (int64_t(e.y1) - e.y0));
      active[keep++] = e;
    }
    active.resize(keep);
    while (next < edges.size() && edges[next].y0 == y + 1) active.push_back(edges[next++]);
    // Insertion sort by x: stable, and the list is nearly in order from row to row.
    for (size_t i = 1; i < active.size(); ++i) {
      ZPolygonEdge e = active[i];
      size_t j = i;
      while (j > 0 && active[j - 1].x > e.x) {
        active[j] = active[j - 1];
        --j;
      }
      active[j] = e;
    }
    ++y;
  }
  active.clear();
}

}  // namespace kv::graphics_internal
