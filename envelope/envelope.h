// ZEnvelope: the framework's editable curve, an ordered list of control points
// (ZEnvelopePoint) inside an x and a y range. Each point carries the curvature mode of
// the curve that leaves it, its smoothing and its edit flags. Readers turn an envelope
// into segments with BuildSegments (envelope/envelope_evaluator.h).
//
//   ZLockGuard guard(envelope.lock, true, ZLockable::kExclusive);
//   envelope.AddPoint(ZEnvelopePoint(0.5, 0.2, 0.0));
//   envelope.Commit();                 // clamp, untangle, sort, copy, bump the counter
//
// Pitfalls:
//  - The model's own operations never take the lock; their callers do (serialising
//    and segment building take it themselves).
//  - A point that is moved without a commit is seen by builders that read the live
//    points, not by those that read fixedPoints.
//  - The envelope points into itself (inline point slots): it is neither copied nor
//    moved; use CopyFrom.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/event.h"
#include "core/lock.h"
#include "core/string.h"
#include "graphics/core/drawing_mode.h"

class ZDataItem;
class ZDrawer;
class ZEnvelopeEvaluator;

// Point flags (the low 8 bits of ZEnvelopePoint::flags).
constexpr uint32_t kPointFixedX = 0x01;
constexpr uint32_t kPointFixedY = 0x02;
constexpr uint32_t kPointLockSides = 0x04;
constexpr uint32_t kPointProportional = 0x08;
constexpr uint32_t kPointSelected = 0x10;
constexpr uint32_t kPointLocked = 0x40;
constexpr uint32_t kPointIntegralCurvature = 0x80;
// A point is x-locked with FixedX or Locked, y-locked with FixedY or Locked.
constexpr uint32_t kPointXLocked = kPointFixedX | kPointLocked;
constexpr uint32_t kPointYLocked = kPointFixedY | kPointLocked;
constexpr uint32_t kPointDefaultFlags = kPointLockSides | kPointProportional | kPointIntegralCurvature;

// Curvature modes of the curve that leaves a point; the names are EnvelopeSegmentTypeNames.
enum ZEnvelopeCurve : int32_t {
  kCurveMode1 = 0,  // quadratic
  kCurveMode2 = 1,  // quartic, the default
  kCurveMode3 = 2,  // power curve
  kCurveFree1 = 3,  // quadratic Bezier steered by cx and c
  kCurveDouble1 = 4,
  kCurveDouble2 = 5,
  kCurveSmooth1 = 6,
  kCurveSmooth2 = 7,
  kCurveStairs = 8,
  kCurvePulses = 9,
  kCurveSaw = 10,
  kCurveTriangles = 11,
  kCurveSines = 12,
};
constexpr int32_t kCurveModeCount = 13;

// Drawing modes (EnvelopeModeNames).
constexpr int32_t kEnvelopeNormal = 0;
constexpr int32_t kEnvelopeDrawing = 1;
constexpr int32_t kEnvelopeBells = 2;

// Envelope options.
constexpr uint32_t kEnvelopeUseFixedPoints = 0x01;
constexpr uint32_t kEnvelopeStoreRangesInPreset = 0x04;
constexpr uint32_t kEnvelopeAllowBells = 0x10;
constexpr uint32_t kEnvelopeDefaultOptions = 0x0A;

// Bit 0 of a serialiser's mode: writing (else reading). Bit 1 passes on unchanged.
constexpr uint8_t kSerializeWrite = 1;

// The count of fixed copies an envelope keeps of its first points.
constexpr int32_t kEnvelopeFixedPoints = 32;

struct ZEnvelopePoint {
  double x = 0;
  double y = 0;
  uint32_t flags = kPointDefaultFlags;  // upper 24 bits always 0
  double cx = 0;                        // Free 1: the control point's horizontal place, -1..1
  double c = 0;                         // curvature of the curve to the next point, -1..1
  double smoothX1 = 0;                  // smoothing reach to the left, 0..1
  double smoothX2 = 0;                  // and to the right
  int32_t type = kCurveMode2;
  int32_t smoothingType = 0;  // 0 standard, 1 faster

  // The fixed copies' default: at (0, 0) with the default flags and mode.
  ZEnvelopePoint() = default;
  ZEnvelopePoint(double px, double py, double pc) : x(px), y(py), c(pc) {}

  bool IsXLocked() const { return (flags & kPointXLocked) != 0; }
  bool IsYLocked() const { return (flags & kPointYLocked) != 0; }
  // Takes type, smoothingType and the LockSides, Proportional and IntegralCurvature bits.
  void CopyOptions(const ZEnvelopePoint& other);
  // Reads or writes the point's attributes on the item (envelope/envelope_serialize.cpp).
  void Serialize(uint8_t mode, ZDataItem& item);
  // The text the graph shows beside the point's curvature ("25%", "4 stairs", ...).
  ZString GetShapeDescription() const;
};

class ZEnvelope {
 public:
  ZEnvelope();
  ZEnvelope(const ZEnvelope&) = delete;
  ZEnvelope& operator=(const ZEnvelope&) = delete;
  ~ZEnvelope();

  // --- points -----------------------------------------------------------------------
  int32_t Count() const { return points.Count(); }
  ZEnvelopePoint& Point(int32_t i) { return *points[i]; }
  const ZEnvelopePoint& Point(int32_t i) const { return *points[i]; }
  // Appends a copy of the point (the growth rule of the point array); returns it.
  ZEnvelopePoint& AddPoint(const ZEnvelopePoint& point);
  // Inserts a copy at index (cut to 0..count), moving the tail up.
  ZEnvelopePoint& InsertPoint(int32_t index, const ZEnvelopePoint& point);
  // Deletes the point at index, closing the gap (the array shrinks by its rule).
  void RemovePoint(int32_t index);
  // Deletes every point and frees the heap storage; no counter bump.
  void ClearPoints();
  void CopyPoints(const ZEnvelope& source);

  // --- whole envelope ---------------------------------------------------------------
  // Equal to the source but for the counter (bumped), the lock and the events.
  ZEnvelope& CopyFrom(const ZEnvelope& source);
  // Replaces the points by the line from (minX, y0) to (maxX, y1), both FixedX.
  void ResetToLine(double y0, double y1);
  // The signal generator's drawn shape: y range -1..1 and the points (0, 0), (0.25, 1),
  // (0.75, -1), (1, 0), the ends FixedX and FixedY.
  void SetDefaultCustomShape();
  // Stable by x (closer than 1e-10 counts as equal); at equal x a point with both
  // FixedX and FixedY goes before one without both.
  void SortPoints();
  // Clamps into the ranges, untangles x (unless Bells) and sorts where needed.
  void Normalize();
  // Normalize, refresh fixedPoints, bump the counter.
  void Commit();
  // Deletes points whose x and y lie within 1e-10 of their predecessor's.
  void RemoveDuplicatePoints();
  // The last point not beyond x while a later one is; -1 when the first is beyond x;
  // the count when none is.
  int32_t FindPointIndexAt(double x) const;
  int32_t CountSelected() const;
  void SelectAll();
  void DeselectAll();
  // A negative counter becomes 0, else it grows by one (wrapping past 2^31 - 1).
  void BumpChangeCounter();

  // --- readers (envelope/envelope_evaluator.cpp, envelope/envelope_serialize.cpp) ---
  // True when the evaluator's segments were rebuilt; throws "Invalid control point
  // type." for a curvature mode outside 0..12 (the evaluator is then left empty).
  bool BuildSegments(ZEnvelopeEvaluator& evaluator, bool useLivePoints, bool force) const;
  // Writing appends one subitem named name per point; reading (with clear: after
  // deleting every point) appends a point per subitem of that name.
  void SerializePoints(uint8_t mode, ZDataItem& item, const ZString& name, bool clear);
  // The whole envelope as a preset: a straight line as the one "ENVPRESET" code.
  void SerializePreset(uint8_t mode, ZDataItem& item, bool normalize);
  // The curve across the drawer's surface, one pixel in from each side, in the
  // style's first colour (envelope/envelope_thumbnail.cpp).
  void DrawThumbnail(ZDrawer& drawer, ZDrawingMode mode) const;

  // --- fields -------------------------------------------------------------------------
  ZInlinePtrArray<ZEnvelopePoint> points;  // owned, sorted by x after every commit
  int32_t drawingMode = kEnvelopeNormal;
  double minX = 0, maxX = 1, minY = 0, maxY = 1;
  // Where step bars and fills start, and what a reset step gets; not stored in presets.
  double baseValue = 0;
  int32_t changeCounter;
  ZLockable* lock = nullptr;  // not owned; null: no locking
  ZEvent32B changed;
  ZEvent24 posted;
  ZEvent24 immediate;
  ZEnvelopePoint fixedPoints[kEnvelopeFixedPoints];  // the first points as of the last commit
  int32_t gridDivisionsX = 0;  // 0: the standard grid
  int32_t gridDivisionsY = 0;
  uint8_t snapToGridX = 0;
  uint8_t snapToGridY = 0;
  uint8_t showPoints = 1;
  uint8_t assignable = 1;
  uint32_t options = kEnvelopeDefaultOptions;

 private:
  void CopyToFixedPoints();
};

// The point sort: stable bottom-up merge of point pointers, scratch on the heap.
void MergeSortEnvelopePoints(ZEnvelopePoint** items, int32_t count);
// The same order over point records (the evaluator's copies).
void MergeSortEnvelopePointRecords(ZEnvelopePoint* items, int32_t count);
