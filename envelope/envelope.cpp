/*
 * Keeps an envelope's points as separately allocated objects owned through a pointer array, and
 * brings them into x order and within the envelope's bounds. Adding, inserting and removing points
 * leave order and limits to the caller; Commit ends an edit by running Normalize, then refreshing
 * fixedPoints, then moving changeCounter. No method here takes a lock or fires the changed event.
 */
#include "envelope/envelope.h"

#include <cmath>
#include <cstring>

#include "core/random.h"

namespace {

constexpr double kSameX = 1e-10;

// True when q goes before p: q lies clearly left of p, or at the same x q has both
// FixedX and FixedY and p has not.
inline bool TakeRightFirst(const ZEnvelopePoint& p, const ZEnvelopePoint& q) {
  if (p.x < q.x - kSameX) return false;
  if (p.x > q.x + kSameX) return true;
  constexpr uint32_t both = kPointFixedX | kPointFixedY;
  return (q.flags & both) == both && (p.flags & both) != both;
}

// Depends on the exact bits and the order of the x values and ignores y, so Normalize can tell
// whether it moved or reordered points.
uint64_t XFingerprint(const ZInlinePtrArray<ZEnvelopePoint>& points) {
  uint64_t h = 0;
  for (const ZEnvelopePoint* p : points) {
    uint64_t bits;
    std::memcpy(&bits, &p->x, sizeof bits);
    h = (h - 4886718345ull) ^ bits;
  }
  return h;
}

inline double Clamp(double v, double lo, double hi) {
  if (!(v <= hi)) v = hi;  // NaN goes to the top as well
  if (!(v >= lo)) v = lo;
  return v;
}

}  // namespace

void MergeSortEnvelopePoints(ZEnvelopePoint** items, int32_t count) {
  // A limit of 1 puts the scratch on the heap for every sort that needs one.
  kv::core_internal::MergeSort<ZEnvelopePoint*, 1>(
      items, count, [](const ZEnvelopePoint* p, const ZEnvelopePoint* q) { return TakeRightFirst(*p, *q); });
}

void MergeSortEnvelopePointRecords(ZEnvelopePoint* items, int32_t count) {
  kv::core_internal::MergeSort<ZEnvelopePoint, 1>(
      items, count, [](const ZEnvelopePoint& p, const ZEnvelopePoint& q) { return TakeRightFirst(p, q); });
}

void ZEnvelopePoint::CopyOptions(const ZEnvelopePoint& other) {
  type = other.type;
  smoothingType = other.smoothingType;
  constexpr uint32_t taken = kPointLockSides | kPointProportional | kPointIntegralCurvature;
  flags = (flags & ~taken) | (other.flags & taken);
}

ZEnvelope::ZEnvelope() {
  uint32_t r = zrandom::Next32();
  changeCounter = static_cast<int32_t>(r == 0xFFFFFFFFu ? 0u : r);
}

ZEnvelope::~ZEnvelope() {
  ClearPoints();
}

ZEnvelopePoint& ZEnvelope::AddPoint(const ZEnvelopePoint& point) {
  // Each point has its own allocation, so the returned reference survives growth of the array and
  // sorting, until the point is removed.
  ZEnvelopePoint* p = new ZEnvelopePoint(point);
  try {
    points.Add(p);
  } catch (...) {
    delete p;
    throw;
  }
  return *p;
}

ZEnvelopePoint& ZEnvelope::InsertPoint(int32_t index, const ZEnvelopePoint& point) {
  ZEnvelopePoint& p = AddPoint(point);
  int32_t n = points.Count();
  int32_t at = index < 0 ? 0 : (index > n - 1 ? n - 1 : index);
  // With four points and index 1, the new pointer is first appended in slot 4; slots 1 to 3 then
  // move to 2 to 4, and slot 1 is filled from p.
  kv::core_internal::MoveBytes(points.Items() + at + 1, points.Items() + at, n - 1 - at);
  points[at] = &p;
  return p;
}

void ZEnvelope::RemovePoint(int32_t index) {
  int32_t n = points.Count();
  if (index < 0 || index >= n) return;
  delete points[index];
  kv::core_internal::MoveBytes(points.Items() + index, points.Items() + index + 1, n - 1 - index);
  points.Resize(n - 1);
}

void ZEnvelope::ClearPoints() {
  for (ZEnvelopePoint* p : points) delete p;
  points.SetCapacity(0);
}

void ZEnvelope::CopyPoints(const ZEnvelope& source) {
  if (&source == this) return;
  ClearPoints();
  for (const ZEnvelopePoint* p : source.points) AddPoint(*p);
}

ZEnvelope& ZEnvelope::CopyFrom(const ZEnvelope& source) {
  if (&source == this) return *this;
  CopyPoints(source);
  drawingMode = source.drawingMode;
  minX = source.minX;
  maxX = source.maxX;
  minY = source.minY;
  maxY = source.maxY;
  baseValue = source.baseValue;
  gridDivisionsX = source.gridDivisionsX;
  gridDivisionsY = source.gridDivisionsY;
  snapToGridX = source.snapToGridX;
  snapToGridY = source.snapToGridY;
  showPoints = source.showPoints;
  // Keeps its own kEnvelopeAllowBells bit, takes bits 1 to 3 from the source and clears the rest.
  options = (options & kEnvelopeAllowBells) | (source.options & 0x0Eu);
  assignable = 1;
  std::memcpy(static_cast<void*>(fixedPoints), source.fixedPoints, sizeof fixedPoints);
  BumpChangeCounter();
  return *this;
}

void ZEnvelope::ResetToLine(double y0, double y1) {
  ClearPoints();
  BumpChangeCounter();
  ZEnvelopePoint first(minX, y0, 0), last(maxX, y1, 0);
  first.flags = last.flags = kPointDefaultFlags | kPointFixedX;
  AddPoint(first);
  AddPoint(last);
  CopyToFixedPoints();
  BumpChangeCounter();
}

void ZEnvelope::SetDefaultCustomShape() {
  ClearPoints();
  BumpChangeCounter();
  ResetToLine(0, 0);
  // Point(1) is the end point only until the two inserts push it to index 3, so its flag is set
  // first.
  Point(0).flags |= kPointFixedY;
  Point(1).flags |= kPointFixedY;
  minY = -1;
  InsertPoint(1, ZEnvelopePoint(0.25, 1, 0));
  InsertPoint(2, ZEnvelopePoint(0.75, -1, 0));
  CopyToFixedPoints();
  BumpChangeCounter();
}

void ZEnvelope::SortPoints() {
  MergeSortEnvelopePoints(points.Items(), points.Count());
}

void ZEnvelope::Normalize() {
  const bool fixed = (options & kEnvelopeUseFixedPoints) != 0;
  const uint64_t before = fixed ? XFingerprint(points) : 0;
  const int32_t n = points.Count();
  double b = minX;
  for (ZEnvelopePoint* p : points) {
    p->x = Clamp(p->x, minX, maxX);
    p->y = Clamp(p->y, minY, maxY);
    // Once a point lies left of its predecessor, b becomes maxX + 1 and stays there, as clamped x
    // values are below it: 0, 0.6, 0.4, 1 in 0..1 ends with b at 2.
    b = p->x < b ? maxX + 1 : p->x;
  }
  // The first pass raises an unlocked point to its left neighbour's x, the second lowers it to its
  // right neighbour's. After a locked point at 0.5, an unlocked 0.3 becomes 0.5 + 1e-10. Locked
  // points are not moved here; the sort puts them in order.
  if (drawingMode != kEnvelopeBells && n >= 2) {
    for (int32_t i = 1; i < n; ++i) {
      ZEnvelopePoint& p = *points[i];
      const ZEnvelopePoint& left = *points[i - 1];
      if (p.IsXLocked()) continue;
      double limit = left.x + (left.IsXLocked() ? kSameX : 0.0);
      if (limit > p.x) p.x = limit;
    }
    for (int32_t i = n - 2; i >= 0; --i) {
      ZEnvelopePoint& p = *points[i];
      const ZEnvelopePoint& right = *points[i + 1];
      if (p.IsXLocked()) continue;
      double limit = right.x - (right.IsXLocked() ? kSameX : 0.0);
      if (limit < p.x) p.x = limit;
    }
  }
  if (b > maxX) SortPoints();
  if (fixed && n > 0 && XFingerprint(points) != before) CopyToFixedPoints();
}

void ZEnvelope::Commit() {
  Normalize();
  CopyToFixedPoints();
  BumpChangeCounter();
}

// Compares neighbours only, so the points need to be sorted. Points that share x but differ in y
// stay, which keeps vertical steps. After a removal i stands still, so three equal points shrink
// to one.
void ZEnvelope::RemoveDuplicatePoints() {
  int32_t i = 1;
  while (i < points.Count()) {
    const ZEnvelopePoint& a = *points[i - 1];
    const ZEnvelopePoint& b = *points[i];
    if (std::fabs(b.x - a.x) <= kSameX && std::fabs(b.y - a.y) <= kSameX)
      RemovePoint(i);
    else
      ++i;
  }
}

// Needs sorted points. For x values 0, 0.5 and 1 it returns 1 at 0.5 and -1 at -0.1, but 3, the
// count, from 1 onwards, so the result is not always a valid index.
int32_t ZEnvelope::FindPointIndexAt(double x) const {
  for (int32_t i = 0; i < points.Count(); ++i)
    if (points[i]->x > x) return i - 1;
  return points.Count();
}

int32_t ZEnvelope::CountSelected() const {
  int32_t n = 0;
  for (const ZEnvelopePoint* p : points) n += (p->flags & kPointSelected) != 0;
  return n;
}

void ZEnvelope::SelectAll() {
  for (ZEnvelopePoint* p : points) p->flags |= kPointSelected;
}

void ZEnvelope::DeselectAll() {
  for (ZEnvelopePoint* p : points) p->flags &= ~kPointSelected;
}

// A negative counter goes to 0: 2147483647 steps to -2147483648, then to 0. One edit may bump it
// several times (SetDefaultCustomShape does so four times), so compare for difference, not
// distance.
void ZEnvelope::BumpChangeCounter() {
  // Stepped in unsigned arithmetic: past 2^31 - 1 it turns negative without overflow.
  changeCounter = changeCounter < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(changeCounter) + 1u);
}

// Copies at most kEnvelopeFixedPoints points, by value; with fewer points the later entries keep
// what they held.
void ZEnvelope::CopyToFixedPoints() {
  int32_t n = points.Count() < kEnvelopeFixedPoints ? points.Count() : kEnvelopeFixedPoints;
  for (int32_t i = 0; i < n; ++i) fixedPoints[i] = *points[i];
}
