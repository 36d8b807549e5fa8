// The line primitives: integer strips, segments and poly lines, and the
// anti-aliased float lines.
#include <climits>
#include <cmath>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/bitmapdrawer/shape_walk_p.h"
#include "graphics/core/line_aa.h"
#include "text/two_color_source.h"

using namespace kv::graphics_internal;

namespace {

// DrawLineSegment of mode M: true when a pixel was painted.
template <ZDrawingMode M>
struct LineSegment {
  static bool Run(ZBitmap& target, ZPoint p0, ZPoint p1, const ZColor& colour) {
    bool painted = false;
    WalkLineSegment(target.Clip(), p0, p1, [&](int32_t x, int32_t y, uint8_t coverage) {
      zpixel::BlendPixel<M>(colour, target, x, y, coverage);
      painted = true;
    });
    return painted;
  }
};

// DrawLineSegmentF of mode M.
template <ZDrawingMode M>
struct LineSegmentF {
  // Neighbouring samples can cover the same pixel, and each is blended separately: on a diagonal
  // from (0, 0) the first sample gives that pixel 255 and the second, at about (0.707, 0.707),
  // another 22.
  static bool Run(ZBitmap& target, ZPointF p0, ZPointF p1, const ZColor& colour) {
    bool painted = false;
    WalkLineSegmentF(target.Clip(), p0, p1, [&](int32_t x, int32_t y, uint8_t coverage) {
      zpixel::BlendPixel<M>(colour, target, x, y, coverage);
      painted = true;
    });
    return painted;
  }
};

// Stops at INT32_MAX instead of wrapping, because a negative count would read as a new strip and
// the next point would only be placed.
void CountStrip(int32_t& strip) {
  if (strip < INT32_MAX) ++strip;
}

// Wrapping addition: an offset that overflows moves the point, never traps.
ZPoint Offset(const ZPoint& p, const ZPoint& o) {
  return {int32_t(uint32_t(p.x) + uint32_t(o.x)), int32_t(uint32_t(p.y) + uint32_t(o.y))};
}

// One bit per side: 1 left, 2 right, 4 above, 8 below. The borders count as inside. A NaN
// coordinate fails both of its comparisons and sets no bit, so it passes the outcode tests and is
// left to the finite check.
int OutCodeF(const ZRectF& r, const ZPointF& p) {
  return (p.x < r.left ? 1 : 0) | (p.x > r.right ? 2 : 0) | (p.y < r.top ? 4 : 0) | (p.y > r.bottom ? 8 : 0);
}

double Hold(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

namespace kv::graphics_internal {

// Cuts in x first, then in y, changing the arguments in place. On false they may already be
// swapped or partly cut, so the caller must drop them.
bool ClipLineToRectF(const ZRectF& r, ZPointF& p0, ZPointF& p1) {
  // Only an empty rectangle is refused: a one-pixel clip still takes its line.
  if (!(r.right >= r.left) || !(r.bottom >= r.top)) return false;
  if (p0.x > p1.x) std::swap(p0, p1);
  int c0 = OutCodeF(r, p0), c1 = OutCodeF(r, p1);
  if (c0 & c1) return false;
  // With finite ends ordered by x and not both left, p0 is the one outside and p1.x > p0.x, so the
  // divisor is not zero. For left = 0, (-5, 3) to (5, 8) gives y = 3 + 5 * 5 / 10 = 5.5.
  if ((c0 | c1) & 1) {
    p0.y = p0.y + (p1.y - p0.y) * (r.left - p0.x) / (p1.x - p0.x);
    p0.x = r.left;
  }
  if ((c0 | c1) & 2) {
    p1.y = p1.y - (p1.y - p0.y) * (p1.x - r.right) / (p1.x - p0.x);
    p1.x = r.right;
  }
  // The x cuts moved the ends in y, so a line passing outside a corner shows up only now: with the
  // rectangle 0..9, (-2, 1) to (1, -8) is cut to (0, -5), and both ends lie above.
  c0 = OutCodeF(r, p0);
  c1 = OutCodeF(r, p1);
  if (c0 & c1) return false;
  if ((c0 | c1) & 4) {
    if (p0.y < r.top) {
      p0.x = p0.x + (r.top - p0.y) * (p1.x - p0.x) / (p1.y - p0.y);
      p0.y = r.top;
    } else {
      p1.x = p1.x + (p1.x - p0.x) * (r.top - p1.y) / (p1.y - p0.y);
      p1.y = r.top;
    }
  }
  if ((c0 | c1) & 8) {
    if (p0.y > r.bottom) {
      p0.x = p0.x - (p1.x - p0.x) * (p0.y - r.bottom) / (p1.y - p0.y);
      p0.y = r.bottom;
    } else {
      p1.x = p1.x - (p1.x - p0.x) * (p1.y - r.bottom) / (p1.y - p0.y);
      p1.y = r.bottom;
    }
  }
  // Infinite or NaN input leaves no line to walk.
  if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) || !std::isfinite(p1.y)) return false;
  // Rounding of the cuts may step a hair outside.
  p0 = {Hold(p0.x, r.left, r.right), Hold(p0.y, r.top, r.bottom)};
  p1 = {Hold(p1.x, r.left, r.right), Hold(p1.y, r.top, r.bottom)};
  // Rounding in the y cuts can reverse the x order of a nearly vertical line, and WalkLineSegmentF
  // relies on that order when it steps towards p1.x.
  if (p0.x > p1.x) std::swap(p0, p1);
  return true;
}

}  // namespace kv::graphics_internal

// The first call of a strip only places the point, whatever the mode. Later calls draw from the
// current point; a mode without an index or an equal point draws nothing and leaves the point, yet
// still counts.
void ZDrawerToZBitmap::LineTo(const ZPoint& point, const ZPen& pen) {
  ZGuardedCall("ZDrawerToZBitmap::LineTo", [&] {
    uint32_t index;
    if (lineStrip_ <= 0) {
      target_.currentPoint = point;
    } else if (ModeIndex(pen.mode, index) && !(target_.currentPoint == point)) {
      ZColor c = pen.colour;
      if (TargetReady() && kModeTable<LineSegment>[index](target_, target_.currentPoint, point, c))
        target_.SetChanged();
      // Moves even when the target is not ready or no pixel was painted, so the next segment
      // starts where this one ends.
      target_.currentPoint = point;
    }
    CountStrip(lineStrip_);
  });
}

// Independent of the strip: neither the current point nor the counter is read or changed, and
// equal points are passed on to paint their one pixel.
void ZDrawerToZBitmap::Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) {
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::Line", [&] {
    uint32_t index;
    if (!ModeIndex(pen.mode, index)) return;
    ZColor c = pen.colour;
    if (kModeTable<LineSegment>[index](target_, from, to, c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) {
  ZGuardedCall("ZDrawerToZBitmap::PolyLine", [&] {
    uint32_t index;
    if (!ModeIndex(pen.mode, index) || points.size() < 2) return;
    const auto segment = kModeTable<LineSegment>[index];
    const bool ready = TargetReady();
    ZColor c = pen.colour;
    ZPoint prev = Offset(points[0], offset);
    target_.currentPoint = prev;
    bool painted = false;
    for (size_t i = 1; i < points.size(); ++i) {
      const ZPoint q = Offset(points[i], offset);
      // Compared with the previous vertex after the offset; a repeat drawn as a segment of its own
      // would blend its pixel once more.
      if (q == prev) continue;
      // The |= has no short circuit, so later segments are still drawn after painted has become
      // true.
      if (ready) painted |= segment(target_, prev, q, c);
      target_.currentPoint = q;
      prev = q;
    }
    if (painted) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::LineToF(const ZPointF& point, const ZPen& pen) {
  ZGuardedCall("ZDrawerToZBitmap::LineToF", [&] {
    uint32_t index;
    if (lineStrip_ <= 0) {
      target_.currentPointF = point;
    } else if (ModeIndex(pen.mode, index)) {
      const ZPointF from = target_.currentPointF;
      // The distance is taken from the stored point, which a skipped call keeps, so small steps
      // add up: two steps of 6e-11 in x reach 1.2e-10 and the second one draws.
      if (std::fabs(from.x - point.x) < 1e-10 && std::fabs(from.y - point.y) < 1e-10) {
        CountStrip(lineStrip_);
        return;
      }
      ZColor c = pen.colour;
      if (TargetReady() && kModeTable<LineSegmentF>[index](target_, from, point, c)) target_.SetChanged();
      target_.currentPointF = point;
    }
    CountStrip(lineStrip_);
  });
}

// Leaves the strip counter and currentPointF alone and has no tolerance test: equal ends inside
// the clip still yield one sample.
void ZDrawerToZBitmap::LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) {
  if (!TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::LineToF", [&] {
    uint32_t index;
    if (!ModeIndex(pen.mode, index)) return;
    ZColor c = pen.colour;
    if (kModeTable<LineSegmentF>[index](target_, from, to, c)) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) {
  ZGuardedCall("ZDrawerToZBitmap::PolyLineF", [&] {
    uint32_t index;
    if (!ModeIndex(pen.mode, index) || points.size() < 2) return;
    const auto segment = kModeTable<LineSegmentF>[index];
    const bool ready = TargetReady();
    const ZColor c = pen.colour;
    const double ox = offset.x, oy = offset.y;
    ZPointF prev{points[0].x + ox, points[0].y + oy};
    target_.currentPointF = prev;
    bool painted = false;
    for (size_t i = 1; i < points.size(); ++i) {
      const ZPointF q{points[i].x + ox, points[i].y + oy};
      if (std::fabs(q.x - prev.x) < 1e-10 && std::fabs(q.y - prev.y) < 1e-10) continue;
      if (ready) painted |= segment(target_, prev, q, c);
      target_.currentPointF = q;
      prev = q;
    }
    if (painted) target_.SetChanged();
  });
}

void ZDrawerToZBitmap::PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen,
                                               const ZPoint& offset) {
  PolyLineF(points, pen, offset);
}

// The graphs fill a polygon built in the drawer's own scratch list: the caller's
// points are never changed.
void ZDrawerToZBitmap::PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline,
                                            ZTwoColorSource& colours, ZDrawingMode mode, const ZPoint& offset) {
  ZGuardedCall("ZDrawerToZBitmap::PaintHorizontalGraph", [&] {
    if (curve.size() < 2) return;
    graph_.assign(curve.begin(), curve.end());
    // Two baseline corners, the last point's x first, lead the path back to its start: (0, 10),
    // (10, 0) with baseline 20 adds (10, 20), (0, 20). The baseline is in curve coordinates, as
    // the offset is handed on for the whole polygon.
    graph_.push_back({curve.back().x, double(baseline)});
    graph_.push_back({curve.front().x, double(baseline)});
    FillPolygon(graph_, ZColor(colours.GetFirst()), mode, offset);
  });
}

void ZDrawerToZBitmap::PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                                    const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) {
  ZGuardedCall("ZDrawerToZBitmap::PaintHorizontalIntervalGraph", [&] {
    if (upper.size() < 2) return;
    graph_.assign(upper.begin(), upper.end());
    // The lower curve runs backwards so that the outline goes round the band instead of crossing
    // over from one end to the other.
    graph_.insert(graph_.end(), lower.rbegin(), lower.rend());
    FillPolygon(graph_, colour, mode, offset);
  });
}

void ZDrawerToZBitmap::SetPixel(const ZPoint& point, const ZColor& colour) {
  if (!TargetReady()) return;
  const ZRect& c = target_.Clip();
  // The borders are inclusive, and a point outside returns before the target is marked as changed.
  // Inside, the word is stored as it is, alpha included, with no mode rule.
  if (point.x < c.left || point.x > c.right || point.y < c.top || point.y > c.bottom) return;
  target_.PixelWord(point.x, point.y) = colour.value;
  target_.SetChanged();
}
