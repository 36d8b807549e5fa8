// ZEnvelopeEvaluator: a reader's cached segments of one envelope, and the walks that
// turn them into values.
//
//   ZEnvelopeEvaluator eval;
//   envelope.BuildSegments(eval, true, false);       // rebuilds only when the envelope changed
//   eval.RenderRun(table, 0.0, 1.0 / 8192, 8192);    // floats; RenderRange for doubles
//   double v = eval.ValueAt(0.25);
//
// In the Bells mode the curve is a straight baseline (slope zeroFromX, intercept
// cursorX) plus every bell segment; otherwise each position belongs to the first
// segment whose end x lies beyond it.
//
// Pitfalls:
//  - The evaluator belongs to one thread at a time; building takes the envelope's
//    lock shared, the walks take nothing.
//  - An evaluator without segments (never built, or left by "Invalid control point
//    type.") renders 0.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "envelope/envelope.h"
#include "envelope/envelope_segment.h"

// A pending "Smooth 1" or "Smooth 2" segment and the four points around it.
struct ZEnvelopeSplineEntry {
  int32_t segment;
  int32_t mode;
  double points[4][2];  // before the left point, left, right, after the right (x, y)
};

class ZEnvelopeEvaluator {
 public:
  // The graph layer starts from the most negative counter, the generator from -1.
  explicit ZEnvelopeEvaluator(int32_t initialCounter = INT32_MIN) : seenCounter(initialCounter) {}
  ZEnvelopeEvaluator(const ZEnvelopeEvaluator&) = delete;
  ZEnvelopeEvaluator& operator=(const ZEnvelopeEvaluator&) = delete;

  // Frees the three arrays; the evaluator then renders 0 until the next build.
  void Release();
  // Grows the segment array by one and returns the new, unset slot.
  ZEnvelopeSegment& AppendSegment();
  // A new unset slot at index, the tail moved up.
  ZEnvelopeSegment& InsertSegment(int32_t index);
  void SetSegmentCapacity(int32_t n) { segments.SetCapacity(n); }
  void SetPointCapacity(int32_t n) { points.SetCapacity(n); }
  void SetSplineCapacity(int32_t n) { splines.SetCapacity(n); }
  // The point copy in the envelope's sort order (scratch on the heap).
  void SortPoints();
  // The limits of point k's smoothing area, left and right.
  void GetSmoothingReach(int32_t k, double& left, double& right) const;

  // --- reading the curve ------------------------------------------------------------
  // The value at x; the segment search starts at cursorIndex and leaves it there.
  double ValueAt(double x);
  // count values at x, x + step, ...: each segment fills its run of positions. In the
  // segment modes cursorX ends at the next position.
  void RenderRun(float* out, double x, double step, int32_t count);
  void RenderRange(double* out, double x, double step, int32_t count);
  // The values at the given positions, in any order.
  void Evaluate(float* out, const float* xs, int32_t count);
  void Evaluate(double* out, const double* xs, int32_t count);

  int32_t SegmentCount() const { return segments.Count(); }
  const ZEnvelopeSegment& Segment(int32_t i) const { return segments[i]; }
  bool IsBells() const { return mode == kEnvelopeBells; }

  // --- fields (the builder fills them, owners read them) -----------------------------
  ZInlineArrayT<ZEnvelopePoint, 8, true> points;  // the point copy of the last build
  int32_t snapshotMode = 0;  // 2: every smoothed point reaches a fifth of the x range each side
  double snapshotMinX = 0, snapshotMaxX = 1, snapshotMinY = 0, snapshotMaxY = 1;
  uint64_t spare = 0;
  ZInlineArrayT<ZEnvelopeSplineEntry, 8, true> splines;
  ZInlineArrayT<ZEnvelopeSegment, 8, true> segments;
  int32_t mode = 0;
  int32_t seenCounter;
  const ZEnvelope* seenEnvelope = nullptr;
  double cursorX = 0;      // Bells: the baseline's intercept
  double zeroFromX = 0;    // Bells: the baseline's slope; else where the curve stays 0
  int32_t cursorIndex = 0;
  double minX = 0, maxX = 1;

 private:
  template <typename T>
  void Walk(T* out, double x, double step, int32_t count);
  template <typename T>
  void EvaluateAt(T* out, const T* xs, int32_t count);
};
