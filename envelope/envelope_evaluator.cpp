/*
 * Builds an envelope's curve as an array of segments and reads values back from it. BuildSegments
 * copies the points, appends one piece per gap from left to right, turns pending splines into
 * cubics, then cuts in rounded corners from the right; each pass finds its segments by the indices
 * the one before left. ValueAt, Walk and EvaluateAt then pick segments by their end x, or in Bells
 * mode add up all of them over a baseline. cursorX and zeroFromX change meaning with the mode, so
 * mode must always match the last build.
 */
#include "envelope/envelope_evaluator.h"

#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "dsp/kernel_table.h"

namespace {

// End x of the last segment, so the searches stop there. Corner smoothing also uses it as "the
// tangents do not meet".
constexpr double kFar = 1.7e308;
// Marks a slot still waiting for its cubic. The spline pass compares it exactly, so no finished
// segment may end here.
constexpr double kPlaceholderEnd = -1.7e308;

inline bool Near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance;
}

[[noreturn]] void ThrowInvalidType() {
  ZException::Throw("Invalid control point type.", 0);
}

// The mean of the two secants at (x, y) between its neighbours, or 0 (a flat tangent)
// when a neighbour lies closer than 1e-6 or when the point is no higher than the lower
// neighbour (a valley).
double SplineSlope(double xp, double yp, double x, double y, double xn, double yn) {
  if (std::fabs(x - xp) < 1e-6 || std::fabs(xn - x) < 1e-6) return 0;
  // Only valleys are flattened. A peak at (0.5, 1) between (0, 0) and (1, 0.5) has secants 2 and
  // -1 and keeps the slope 0.5.
  if (!(y - 1e-10 > std::fmin(yp, yn))) return 0;
  return ((yn - y) / (xn - x) + (y - yp) / (x - xp)) / 2;
}

// The two overloads let the Walk template choose the kernel by its element type.
inline void FillRamp(float* out, int32_t count, double start, double step) {
  kvdsp::FillRampFloat(out, count, start, step);
}
inline void FillRamp(double* out, int32_t count, double start, double step) {
  kvdsp::FillRampDouble(out, count, start, step);
}

}  // namespace

// ---- the arrays -----------------------------------------------------------------------

void ZEnvelopeEvaluator::Release() {
  // Forgotten too, so the next build fills the arrays again.
  seenEnvelope = nullptr;
  // Otherwise a released Bells evaluator would still draw its baseline instead of 0.
  mode = 0;
  points.SetCapacity(0);
  splines.SetCapacity(0);
  segments.SetCapacity(0);
}

ZEnvelopeSegment& ZEnvelopeEvaluator::AppendSegment() {
  return segments.Add(ZEnvelopeSegment{});
}

ZEnvelopeSegment& ZEnvelopeEvaluator::InsertSegment(int32_t index) {
  // Growing first means n already counts the new slot, so the index is held to 0..n - 1. Inserting
  // at 2 among 4 segments gives n = 5 and moves 2 up. The slot returned still holds the bytes of
  // the segment that was there, so the caller must overwrite it.
  AppendSegment();
  int32_t n = segments.Count();
  int32_t at = index < 0 ? 0 : (index > n - 1 ? n - 1 : index);
  kv::core_internal::MoveBytes(segments.Items() + at + 1, segments.Items() + at, n - 1 - at);
  return segments[at];
}

void ZEnvelopeEvaluator::SortPoints() {
  MergeSortEnvelopePointRecords(points.Items(), points.Count());
}

void ZEnvelopeEvaluator::GetSmoothingReach(int32_t k, double& left, double& right) const {
  const int32_t n = points.Count();
  const double x = points[k].x;
  if (snapshotMode == kEnvelopeBells) {
    double h = (snapshotMaxX - snapshotMinX) * 0.2;
    left = x - h;
    right = x + h;
    return;
  }
  const bool hasLeft = k > 0, hasRight = k + 1 < n;
  // Each side reaches halfway to its own neighbour, so the two can differ. An end point mirrors
  // its one side: with x = 0 and a neighbour at 1, right is 0.5 and left is -0.5.
  if ((points[k].flags & kPointProportional) == 0) {
    if (hasLeft) left = (points[k - 1].x + x) / 2;
    if (hasRight) right = (points[k + 1].x + x) / 2;
    if (!hasLeft) left = hasRight ? x - (right - x) : x;
    if (!hasRight) right = hasLeft ? x + (x - left) : x;
    return;
  }
  // Proportional points reach equally far on both sides, half the way to the nearer neighbour: 0.5
  // between 0.2 and 0.7 gives 0.4 to 0.6.
  double h = kFar;
  if (hasLeft) h = std::fmin(h, (x - points[k - 1].x) / 2);
  if (hasRight) h = std::fmin(h, (points[k + 1].x - x) / 2);
  left = x - h;
  right = x + h;
}

// ---- building ---------------------------------------------------------------------------

bool ZEnvelope::BuildSegments(ZEnvelopeEvaluator& v, bool useLivePoints, bool force) const {
  ZLockGuard guard(lock, true, ZLockable::kShared);
  v.minX = minX;
  v.maxX = maxX;
  // This is still the mode of the previous build. In Bells mode cursorX is the intercept, and
  // resetting it before the early return below would shift a curve that is not rebuilt.
  if (v.mode != kEnvelopeBells) {
    v.cursorIndex = 0;
    v.cursorX = minX;
  }
  // A counter of 0 never matches, so such an envelope is rebuilt on each call. The pointer tells
  // apart two envelopes with equal counters.
  if (!force && changeCounter != 0 && changeCounter == v.seenCounter && this == v.seenEnvelope) return false;
  v.seenCounter = changeCounter;
  v.seenEnvelope = this;
  v.mode = drawingMode;
  v.segments.Resize(0);

  const int32_t n = Count();
  if (n < 2) {
    ZConstantSegment::SetUp(v.AppendSegment(), kFar, n == 0 ? (minY + maxY) / 2 : Point(0).y);
    // Overrides drawingMode, since a Bells reader would take cursorX and zeroFromX for a baseline
    // that was not computed.
    v.mode = 0;
    return true;
  }

  v.points.Resize(0);
  for (const ZEnvelopePoint* p : points) v.points.Add(*p);
  ZEnvelopePoint* copy = v.points.Items();
  const int32_t fixedCount = n < kEnvelopeFixedPoints ? n : kEnvelopeFixedPoints;
  // Only position, curvature and smoothing amounts come from the fixed points; type, flags, cx and
  // smoothingType stay live, as do all points past fixedCount.
  if (!useLivePoints && (options & kEnvelopeUseFixedPoints) != 0) {
    for (int32_t i = 0; i < fixedCount; ++i) {
      copy[i].x = fixedPoints[i].x;
      copy[i].y = fixedPoints[i].y;
      copy[i].c = fixedPoints[i].c;
      copy[i].smoothX1 = fixedPoints[i].smoothX1;
      copy[i].smoothX2 = fixedPoints[i].smoothX2;
    }
  }
  // Moved points can break the order. Past the first fixedCount points only this one pair is
  // compared; later ones are taken to be in order.
  bool unsorted = n > kEnvelopeFixedPoints && copy[31].x > copy[32].x;
  for (int32_t i = 1; i < fixedCount && !unsorted; ++i) unsorted = copy[i].x < copy[i - 1].x;
  if (unsorted) v.SortPoints();

  if (drawingMode == kEnvelopeBells) {
    const ZEnvelopePoint &first = copy[0], &last = copy[n - 1];
    // The end points give only the baseline: (0, 0.2) and (1, 0.6) make slope 0.4 and intercept
    // 0.2. The floor of 1e-10 avoids dividing by 0.
    double slope = (last.y - first.y) / std::fmax(last.x - first.x, 1e-10);
    v.zeroFromX = slope;
    v.cursorX = first.y - slope * first.x;
    double range = std::fmax(maxX - minX, 1e-10);
    // A bell's height is measured from the first point, not from the baseline: 0.9 over 0.2 adds
    // 0.7, so at x = 0.5 on the baseline above the curve reaches 0.4 + 0.7 = 1.1. A smoothX1 of
    // 0.5 gives the factor 2^4 = 16 over the range.
    for (int32_t i = 1; i + 1 < n; ++i)
      ZBellSegment::SetUp(v.AppendSegment(), 0, -copy[i].x, std::exp2(8 * (1 - copy[i].smoothX1)) / range,
                          copy[i].y - first.y);
    return true;
  }

  try {
    v.splines.Resize(0);
    v.splines.SetCapacity(2 * n);
    // Holds the first value to the left of the curve. With it, and exactly one segment appended
    // per loop pass, segment k ends at point k and segment k + 1 starts there; both later passes
    // rely on this.
    ZConstantSegment::SetUp(v.AppendSegment(), copy[0].x, copy[0].y);
    for (int32_t i = 1; i < n; ++i) {
      const ZEnvelopePoint &l = copy[i - 1], &r = copy[i];
      const double w = r.x - l.x, c = l.c;
      // Coincident points still get a segment, to keep the indices in step, and never reach the
      // divisions by w. At the shared x the search has already passed it, so the right point's
      // value holds.
      if (std::fabs(w) <= 1e-8) {
        ZConstantSegment::SetUp(v.AppendSegment(), r.x, l.y);
        continue;
      }
      if (l.type >= kCurveStairs && l.type <= kCurveSines) {
        double reps = EnvelopeRepetitions(c, (l.flags & kPointIntegralCurvature) != 0);
        ZEnvelopeSegment& s = v.AppendSegment();
        if (l.type == kCurveStairs) {
          if (reps <= 1)
            ZConstantSegment::SetUp(s, r.x, l.y);
          else
            ZStairsSegment::SetUp(s, r.x, l.x, l.y, w / reps, (r.y - l.y) / reps);
        } else if (l.type == kCurvePulses) {
          // A positive curvature starts on the right point's level. Each level lasts half a
          // period: w = 1 with 4 repetitions gives 1/8.
          bool up = c > 1e-10;
          ZPulsesSegment::SetUp(s, r.x, l.x, up ? r.y : l.y, up ? l.y : r.y, w / (2 * reps));
        } else {
          // A negative curvature swaps the levels, so the shape starts from the right point's
          // value. Triangles and sines run half a cycle short of reps, which makes them end on the
          // other level.
          bool fromLeft = c >= -1e-10;
          double base = fromLeft ? l.y : r.y, other = fromLeft ? r.y : l.y;
          if (l.type == kCurveSaw)
            ZSawSegment::SetUp(s, r.x, l.x, base, other - base, reps / w);
          else if (l.type == kCurveTriangles)
            ZTrianglesSegment::SetUp(s, r.x, l.x, base, other - base, (reps - 0.5) / w);
          else
            ZSinesSegment::SetUp(s, r.x, l.x, base + (other - base) / 2, (other - base) / 2,
                                 (2 * M_PI * reps - M_PI) / w);
        }
        continue;
      }
      if (l.type == kCurveSmooth1 || l.type == kCurveSmooth2) {
        ZEnvelopeSplineEntry e;
        e.segment = v.segments.Count();
        e.mode = l.type;
        // At either end of the envelope the missing neighbour is the end point itself; SplineSlope
        // then sees a distance of 0 and returns a flat tangent.
        const ZEnvelopePoint* around[4] = {&copy[i >= 2 ? i - 2 : 0], &l, &r, &copy[i + 1 < n ? i + 1 : n - 1]};
        for (int j = 0; j < 4; ++j) {
          e.points[j][0] = around[j]->x;
          e.points[j][1] = around[j]->y;
        }
        v.splines.Add(e);
        // Keeps the index for the cubic, whose end slopes may depend on a segment not yet built.
        ZConstantSegment::SetUp(v.AppendSegment(), kPlaceholderEnd, 0);
        continue;
      }
      // Comes after the smooth types, because a cubic between equal heights can still leave that
      // level when its end slopes are not 0.
      if (Near(l.y, r.y, 1e-10)) {
        ZConstantSegment::SetUp(v.AppendSegment(), r.x, l.y);
        continue;
      }
      // Free1 is straight only if cx is 0 as well.
      if (Near(c, 0, 1e-10) && (l.type != kCurveFree1 || Near(l.cx, 0, 1e-10))) {
        double slope = (r.y - l.y) / w;
        ZLinearSegment::SetUp(v.AppendSegment(), r.x, slope, l.y - slope * l.x);
        continue;
      }
      switch (l.type) {
        case kCurveMode1: ZQuadraticSegment::SetUp(v.AppendSegment(), l.x, l.y, r.x, r.y, c); break;
        case kCurveMode2: ZQuarticSegment::SetUp(v.AppendSegment(), l.x, l.y, r.x, r.y, c); break;
        case kCurveMode3: ZPowerCurveSegment::SetUp(v.AppendSegment(), l.x, l.y, r.x, r.y, c); break;
        case kCurveFree1: ZBezierSegment::SetUp(v.AppendSegment(), l.x, l.y, r.x, r.y, l.cx, c); break;
        case kCurveDouble1: ZTwoQuarticSegment::SetUp(v.AppendSegment(), l.x, l.y, r.x, r.y, c); break;
        case kCurveDouble2: ZTwoPowerCurveSegment::SetUp(v.AppendSegment(), l.x, l.y, r.x, r.y, c); break;
        default: ThrowInvalidType();
      }
    }
  } catch (...) {
    // Empty and unrecorded: the next build runs again, and the walks render 0.
    v.segments.Resize(0);
    v.splines.Resize(0);
    v.seenEnvelope = nullptr;
    v.mode = 0;
    throw;
  }
  // Holds the last value to the right, and gives a spline in the last gap a following segment to
  // read.
  ZConstantSegment::SetUp(v.AppendSegment(), kFar, copy[n - 1].y);

  for (const ZEnvelopeSplineEntry& e : v.splines) {
    const double(*p)[2] = e.points;
    double s0, s1;
    if (e.mode == kCurveSmooth2) {
      s0 = SplineSlope(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]);
      s1 = SplineSlope(p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1]);
    } else {
      // Entries run from left to right, so a spline just before this one is already a cubic and
      // has a slope. One just after is still a placeholder and counts as flat.
      s0 = v.segments[e.segment - 1].SlopeLeft(p[1][0]);
      const ZEnvelopeSegment& next = v.segments[e.segment + 1];
      s1 = next.EndX() != kPlaceholderEnd ? next.SlopeRight(p[2][0]) : 0;
    }
    ZCubicSegment::SetUp(v.segments[e.segment], p[1][0], p[1][1], s0, p[2][0], p[2][1], s1);
  }

  // Corner smoothing from the right, so the segment indices below k + 1 stay valid.
  v.zeroFromX = kFar;
  bool nonZero = false;
  for (int32_t k = n - 1; k >= 0; --k) {
    const ZEnvelopePoint& pt = copy[k];
    // Coincident points form a jump, which stays sharp.
    if ((k + 1 < n && Near(pt.x, copy[k + 1].x, 1e-8)) || (k > 0 && Near(pt.x, copy[k - 1].x, 1e-8))) continue;
    // Going from the right, zeroFromX moves left for as long as the heights stay 0: points (0.75,
    // 0) and (1, 0) after a nonzero one leave it at 0.75.
    nonZero = nonZero || std::fabs(pt.y) >= 1e-10;
    if (!nonZero) v.zeroFromX = pt.x;
    if (!(std::fabs(pt.smoothX2) >= 1e-5 || std::fabs(pt.smoothX1) >= 1e-5)) continue;
    double left, right;
    v.GetSmoothingReach(k, left, right);
    double s1 = pt.smoothX1;
    double s2 = (v.snapshotMode == kEnvelopeBells || (pt.flags & kPointLockSides) != 0) ? pt.smoothX1 : pt.smoothX2;
    // The amounts blend from the point to its reach: 0.5 at x = 0.5 with reach 0.25 to 0.75 gives
    // a corner from 0.375 to 0.625.
    double a = (1 - s1) * pt.x + s1 * left, b = (1 - s2) * pt.x + s2 * right;
    double va = v.segments[k].Value(a), vb = v.segments[k + 1].Value(b);
    if (Near(va, vb, 1e-10) && Near(va, pt.y, 1e-10) && Near(vb, pt.y, 1e-10)) continue;
    double ga = v.segments[k].SlopeLeft(a), gb = v.segments[k + 1].SlopeRight(b);
    // A corner stays inside the range: a cubic stays within its Bezier control
    // points, so a side steeper than its control point allows is flattened to it.
    const double lo = std::fmin(minY, std::fmin(va, vb)), hi = std::fmax(maxY, std::fmax(va, vb));
    const double third = (b - a) / 3;
    if (third > 1e-12) {
      // direction is 1 at the left end and -1 at the right, as the control points lie inwards.
      // With va = 0.75, hi = 1 and a corner 0.25 wide, a slope of 6 would put the control point at
      // 1.25 and is cut to 3.
      auto limit = [&](double value, double slope, double direction) {
        const double control = value + direction * slope * third;
        if (control > hi) return (hi - value) / (direction * third);
        if (control < lo) return (lo - value) / (direction * third);
        return slope;
      };
      ga = limit(va, ga, 1);
      gb = limit(vb, gb, -1);
    }
    double meet = kFar;
    // Distance from a to where the two tangents cross. A peak of 1 with slopes 2 and -2, both ends
    // at 0.75 and 0.25 apart, gives -0.5 / -4 = 0.125 and an apex of 1.
    if (pt.smoothingType != 1 && !Near(ga, gb, 1e-10)) meet = ((va - vb) - (a - b) * gb) / (gb - ga);
    ZEnvelopeSegment& corner = v.InsertSegment(k + 1);
    const double apex = va + ga * meet;
    // meet is tested before apex, which can overflow when meet is kFar. Parallel tangents, or a
    // crossing outside the corner or the range, get the cubic instead.
    if (pt.smoothingType != 1 && meet >= 1e-10 && meet <= (b - a) - 1e-10 && apex >= lo && apex <= hi) {
      corner.cls = &ZBezierSegment::kClass;
      // Clears what the displaced segment left in the slot.
      std::memset(corner.data, 0, sizeof corner.data);
      corner.SetEndX(b);
      QuadraticBezierFromPoints(corner.Record(), a, va, a + meet, va + ga * meet, b, vb);
    } else {
      ZCubicSegment::SetUp(corner, a, va, ga, b, vb, gb);
    }
    nonZero = nonZero || std::fabs(vb) >= 1e-10;
    // The corner may leave 0 before its right end, so the zero tail begins at b rather than at the
    // point.
    if (!nonZero) v.zeroFromX = b;
    // Done last, once the values and slopes at a have been read; the corner now covers a to b and
    // the next segment takes over at b.
    v.segments[k].SetEndX(a);
  }
  return true;
}

// ---- reading ------------------------------------------------------------------------------

double ZEnvelopeEvaluator::ValueAt(double x) {
  const int32_t n = segments.Count();
  if (mode == kEnvelopeBells) {
    double v = cursorX + zeroFromX * x;
    for (const ZEnvelopeSegment& s : segments) v += s.Value(x);
    return v;
  }
  if (n == 0) return 0;
  // The index may come from an earlier build with more segments. It affects only how long the
  // search takes, not its result.
  int32_t i = cursorIndex < 0 ? 0 : (cursorIndex >= n ? n - 1 : cursorIndex);
  while (i > 0 && x < segments[i - 1].EndX()) --i;
  while (i < n - 1 && !(x < segments[i].EndX())) ++i;
  cursorIndex = i;
  cursorX = x;
  return segments[i].Value(x);
}

template <typename T>
void ZEnvelopeEvaluator::Walk(T* out, double x, double step, int32_t count) {
  if (count <= 0) return;
  const int32_t n = segments.Count();
  if (mode == kEnvelopeBells) {
    double v = zeroFromX * x + cursorX, d = zeroFromX * step;
    if (std::fabs(d) < 1e-10) {
      for (int32_t i = 0; i < count; ++i) out[i] = static_cast<T>(v);
    } else {
      FillRamp(out, count, v, d);
    }
    // A bell's Fill adds to what out already holds, so the baseline has to be written first.
    for (const ZEnvelopeSegment& s : segments) s.Fill(out, x, step, count);
    return;
  }
  if (n == 0) {
    std::memset(out, 0, sizeof(T) * size_t(count));
    return;
  }
  // Searches from the first segment and leaves cursorIndex alone, unlike ValueAt.
  int32_t i = 0;
  while (i < n - 1 && !(segments[i].EndX() > x)) ++i;
  // A step of 0 or not finite gives every position to the segment of the first one.
  const bool walks = step != 0 && std::isfinite(step);
  int32_t done = 0;
  while (done < count) {
    const int32_t remaining = count - done;
    int32_t take = remaining;
    if (i < n - 1 && walks) {
      // Counted in double and held to 0..remaining before it becomes an integer.
      double share = std::ceil((segments[i].EndX() - x) / step);
      // Counts the positions strictly below the end: from 0 to 0.5 in steps of 0.125 it is 4, and
      // 0.5 itself goes to the next segment. One that ends at or before x takes 0 and is passed
      // over; the last takes all that remain.
      if (share < remaining) take = share > 0 ? static_cast<int32_t>(share) : 0;
    }
    segments[i].Fill(out + done, x, step, take);
    done += take;
    x = x + take * step;
    if (i < n - 1) ++i;
  }
  cursorX = x;
}

void ZEnvelopeEvaluator::RenderRun(float* out, double x, double step, int32_t count) {
  Walk(out, x, step, count);
}

void ZEnvelopeEvaluator::RenderRange(double* out, double x, double step, int32_t count) {
  Walk(out, x, step, count);
}

template <typename T>
void ZEnvelopeEvaluator::EvaluateAt(T* out, const T* xs, int32_t count) {
  if (count <= 0) return;
  const int32_t n = segments.Count();
  if (mode == kEnvelopeBells) {
    for (int32_t k = 0; k < count; ++k) out[k] = static_cast<T>(double(xs[k]) * zeroFromX + cursorX);
    for (const ZEnvelopeSegment& s : segments) s.Map(out, xs, count);
    return;
  }
  if (n == 0) {
    std::memset(out, 0, sizeof(T) * size_t(count));
    return;
  }
  // The same ownership rule as the search loops, so neighbouring positions in one segment can go
  // to a single Map call.
  auto inside = [&](int32_t i, double x) {
    return (i == 0 || !(x < segments[i - 1].EndX())) && (i == n - 1 || x < segments[i].EndX());
  };
  int32_t i = cursorIndex < 0 ? 0 : (cursorIndex >= n ? n - 1 : cursorIndex);
  int32_t k = 0;
  while (k < count) {
    const double x = xs[k];
    while (i > 0 && x < segments[i - 1].EndX()) --i;
    while (i < n - 1 && !(x < segments[i].EndX())) ++i;
    int32_t end = k + 1;
    // The last position is never joined to a run; it gets a pass of its own.
    if (k < count - 1)
      while (end < count - 1 && inside(i, xs[end])) ++end;
    segments[i].Map(out + k, xs + k, end - k);
    k = end;
  }
  // The next call starts its search here; cursorX is not touched.
  cursorIndex = i;
}

void ZEnvelopeEvaluator::Evaluate(float* out, const float* xs, int32_t count) {
  EvaluateAt(out, xs, count);
}

void ZEnvelopeEvaluator::Evaluate(double* out, const double* xs, int32_t count) {
  EvaluateAt(out, xs, count);
}
