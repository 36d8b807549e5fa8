// Envelopes and points as data-tree attributes: one operation per direction pair, an
// attribute written only when it differs from its default, the default applied when
// it is missing.
#include <cmath>

#include "data/data_item.h"
#include "envelope/envelope.h"
#include "envelope/envelope_names.h"
#include "presets/presets_file.h"
#include "text/keyword_table.h"

namespace {

// These names are the stored format. Changing one makes existing trees read as if the attribute
// were missing, so its default is applied silently.
const ZHashedKey kX = ZHashedKey::FromLiteral("x");
const ZHashedKey kY = ZHashedKey::FromLiteral("y");
const ZHashedKey kC = ZHashedKey::FromLiteral("c");
const ZHashedKey kCx = ZHashedKey::FromLiteral("cx");
const ZHashedKey kType = ZHashedKey::FromLiteral("Type");
const ZHashedKey kFlagsB = ZHashedKey::FromLiteral("FlagsB");
// This key and the next are only read, as fallbacks for a point without FlagsB.
const ZHashedKey kFlags = ZHashedKey::FromLiteral("Flags");
const ZHashedKey kFixed = ZHashedKey::FromLiteral("fixed");
const ZHashedKey kSmoothingType = ZHashedKey::FromLiteral("SmoothingType");
const ZHashedKey kSmoothX1 = ZHashedKey::FromLiteral("SmoothX1");
const ZHashedKey kSmoothX2 = ZHashedKey::FromLiteral("SmoothX2");
const ZHashedKey kAssignable = ZHashedKey::FromLiteral("Assignable");
const ZHashedKey kEnvPreset = ZHashedKey::FromLiteral("ENVPRESET");
const ZHashedKey kMode = ZHashedKey::FromLiteral("Mode");
// Only read; when present it overrides Mode.
const ZHashedKey kDrawingMode = ZHashedKey::FromLiteral("DrawingMode");
const ZHashedKey kSnapX = ZHashedKey::FromLiteral("SnapToGridX");
const ZHashedKey kSnapY = ZHashedKey::FromLiteral("SnapToGridY");
const ZHashedKey kUnitsX = ZHashedKey::FromLiteral("OverrideUnitsX");
const ZHashedKey kUnitsY = ZHashedKey::FromLiteral("OverrideUnitsY");
const ZHashedKey kShowPoints = ZHashedKey::FromLiteral("ShowEnvPoints");
const ZHashedKey kMinX = ZHashedKey::FromLiteral("MinX");
const ZHashedKey kMinY = ZHashedKey::FromLiteral("MinY");
const ZHashedKey kMaxX = ZHashedKey::FromLiteral("MaxX");
const ZHashedKey kMaxY = ZHashedKey::FromLiteral("MaxY");
const ZString kPointItem("Point");

// Values smaller than this in magnitude count as zero: they are not written, and points this close
// in both axes are merged after reading.
constexpr double kZero = 1e-10;

bool Writing(uint8_t mode) {
  return (mode & kSerializeWrite) != 0;
}

void PutDouble(ZDataItem& item, const ZHashedKey& key, double v) {
  item.SetAttribute(key, ZVariant(v));
}
// Keeps the low eight bits and stores them signed, so 200 is stored as -56. Readers cut the value
// back to eight bits, which gives 200 again.
void PutInt8(ZDataItem& item, const ZHashedKey& key, uint32_t v) {
  ZVariant value;
  value.SetInt8(static_cast<int8_t>(static_cast<uint8_t>(v)));
  item.SetAttribute(key, value);
}
void PutText(ZDataItem& item, const ZHashedKey& key, const char* text) {
  item.SetAttribute(key, ZVariant(text));
}

double GetDouble(const ZDataItem& item, const ZHashedKey& key, double fallback) {
  const ZVariant* v = item.FindAttribute(key);
  return v ? v->AsDouble() : fallback;
}
// A coordinate or curvature that is not finite reads as its default.
double GetFinite(const ZDataItem& item, const ZHashedKey& key, double fallback) {
  double v = GetDouble(item, key, fallback);
  return std::isfinite(v) ? v : fallback;
}
double Held(double v, double lo, double hi) {
  // The negated comparison also catches NaN, which becomes 0 rather than lo. With limits -1 and 1,
  // NaN gives 0, -3 gives -1 and 7 gives 1.
  if (!(v >= lo)) return std::isnan(v) ? 0 : lo;
  return v > hi ? hi : v;
}
// The position of a stored name in a keyword table; fallback for any other text.
template <int N>
int32_t GetName(const ZDataItem& item, const ZHashedKey& key, ZKeywordTable<N>& names, int32_t fallback) {
  const ZVariant* v = item.FindAttribute(key);
  if (!v) return fallback;
  int32_t found = names.Find(v->AsString());
  return found < 0 ? fallback : found;
}
uint8_t GetByte(const ZDataItem& item, const ZHashedKey& key, uint8_t fallback) {
  const ZVariant* v = item.FindAttribute(key);
  return v ? static_cast<uint8_t>(v->AsInt64()) : fallback;
}

// The type meant when Type is absent. Writer and reader must both use this rule: a mode 3 point
// with c = 0.3 stores no Type, and the reader gets mode 3 back from the stored c.
int32_t DefaultType(double c) {
  return std::fabs(c) < kZero ? kCurveMode2 : kCurveMode3;
}

// The straight-line code of a y: 0 the minimum, 1 the middle, 2 the maximum; -1 none.
int32_t LineLevel(double y, double lo, double hi) {
  // The minimum is tested first, so when the range is empty and all three levels coincide the code
  // is 0.
  if (std::fabs(y - lo) <= 1e-8) return 0;
  if (std::fabs(y - hi) <= 1e-8) return 2;
  if (std::fabs(y - (lo + hi) / 2) <= 1e-8) return 1;
  return -1;
}

double LevelOf(int32_t code, double lo, double hi) {
  // Only the low two bits count, so the caller shifts the second level down without masking.
  switch (code & 3) {
    case 0: return lo;
    case 2: return hi;
    default: return (lo + hi) / 2;  // 1, and 3 as a reader meets it
  }
}

// The line code of the envelope, or -1 when it is not a plain straight line.
int32_t StraightLineCode(const ZEnvelope& e) {
  // The short form carries nothing but two levels, so whatever the reader would reset to a default
  // must already hold that default here. Otherwise the envelope has to be written in full.
  if ((e.options & kEnvelopeStoreRangesInPreset) != 0 || e.Count() != 2 || e.drawingMode != kEnvelopeNormal)
    return -1;
  if (e.snapToGridX != 0 || e.snapToGridY != 0 || e.gridDivisionsX != 0 || e.gridDivisionsY != 0 ||
      e.showPoints != 1)
    return -1;
  const ZEnvelopePoint &a = e.Point(0), &b = e.Point(1);
  if (std::fabs(a.x - e.minX) > 1e-8 || std::fabs(b.x - e.maxX) > 1e-8) return -1;
  constexpr uint32_t firstFlags = kPointIntegralCurvature | kPointProportional;
  // The one curve runs from the first point to the second, so c, cx and type are tested on the
  // first point only.
  if (std::fabs(a.cx) >= kZero || std::fabs(a.c) >= kZero || std::fabs(a.smoothX1) >= kZero ||
      std::fabs(a.smoothX2) >= kZero || a.type != kCurveMode2 || a.smoothingType != 0 ||
      (a.flags & firstFlags) != firstFlags)
    return -1;
  if (std::fabs(b.smoothX1) >= kZero || std::fabs(b.smoothX2) >= kZero || b.smoothingType != 0 ||
      (b.flags & kPointProportional) == 0)
    return -1;
  int32_t first = LineLevel(a.y, e.minY, e.maxY), last = LineLevel(b.y, e.minY, e.maxY);
  if (first < 0 || last < 0) return -1;
  // The first level takes bits 0 and 1, the last one bits 2 and 3: a rise from minimum to maximum
  // is 0 + 8 = 8, a fall is 2, and a flat middle line is 1 + 4 = 5.
  return first | (last << 2);
}

bool OnLoadedPresetTree(const ZDataItem& item) {
  const ZDataItem* root = &item;
  while (root->Parent() != nullptr) root = root->Parent();
  // Only the root's flag counts, so the item may sit at any depth in the tree.
  return (root->flags & kPresetTreeFlag) != 0;
}

// The mapping of a stored axis into the envelope's: none when the stored span is
// empty, reversed beyond 1e-10 or not finite.
struct AxisMap {
  bool on = false;
  double from = 0, span = 1, to = 0, toSpan = 1;
  AxisMap(double fileMin, double fileMax, double lo, double hi) {
    span = fileMax - fileMin;
    on = std::isfinite(span) && span >= 1e-10;
    from = fileMin;
    to = lo;
    toSpan = hi - lo;
  }
  // With a stored range of 0 to 1 and an envelope range of -1 to 1, 0.25 becomes -1 + 2 * 0.25 =
  // -0.5. When the mapping is off the value passes through unchanged.
  double operator()(double v) const { return on ? to + toSpan * (v - from) / span : v; }
};

}  // namespace

void ZEnvelopePoint::Serialize(uint8_t mode, ZDataItem& item) {
  if (Writing(mode)) {
    if (std::fabs(x) >= kZero) PutDouble(item, kX, x);
    if (std::fabs(y) >= kZero) PutDouble(item, kY, y);
    if (std::fabs(c) >= kZero) PutDouble(item, kC, c);
    if (std::fabs(cx) >= kZero) PutDouble(item, kCx, cx);
    if (type != DefaultType(c)) PutText(item, kType, EnvelopeSegmentTypeNames().Keyword(type));
    // Written even when zero, because a missing FlagsB sends the reader to the fallback attributes
    // and their different defaults.
    PutInt8(item, kFlagsB, flags);
    if (smoothingType != 0) PutText(item, kSmoothingType, EnvelopeSmoothingTypeNames().Keyword(smoothingType));
    if (std::fabs(smoothX1) >= kZero) PutDouble(item, kSmoothX1, smoothX1);
    // With locked sides the second amount is left out, since the reader copies the first one.
    if ((flags & kPointLockSides) == 0 && std::fabs(smoothX2) >= kZero) PutDouble(item, kSmoothX2, smoothX2);
    return;
  }
  x = GetFinite(item, kX, 0);
  y = GetFinite(item, kY, 0);
  // The finite test comes before the clamp, so an infinite curvature reads as 0 and not as 1. c
  // must be read before type, whose default depends on it.
  c = Held(GetFinite(item, kC, 0), -1, 1);
  cx = Held(GetFinite(item, kCx, 0), -1, 1);
  // Two fallbacks: a Type whose text is not a known name gives mode 2, while a missing Type
  // follows the curvature.
  type = GetName(item, kType, EnvelopeSegmentTypeNames(), item.FindAttribute(kType) ? kCurveMode2 : DefaultType(c));
  if (const ZVariant* v = item.FindAttribute(kFlagsB)) {
    flags = static_cast<uint32_t>(v->AsInt64() & 0xFF);
  } else if (const ZVariant* old = item.FindAttribute(kFlags)) {
    // Flags has no say on integral curvature, so that bit is always switched on here.
    flags = static_cast<uint32_t>(old->AsInt64() & 0xFF) | kPointIntegralCurvature;
  } else {
    const ZVariant* fixed = item.FindAttribute(kFixed);
    // With neither flags attribute, fixed supplies the low bits, and the sides are locked and
    // proportional. Integral curvature stays off unless fixed itself holds that bit.
    flags = (fixed ? static_cast<uint32_t>(static_cast<uint16_t>(fixed->AsShort()) & 0xFF) : 0u) |
            kPointLockSides | kPointProportional;
  }
  smoothingType = GetName(item, kSmoothingType, EnvelopeSmoothingTypeNames(), 0);
  // No finite test here: infinity is clamped to 1 and NaN becomes 0.
  smoothX1 = Held(GetDouble(item, kSmoothX1, 0), 0, 1);
  // Depends on flags and smoothX1, so both must be read first.
  smoothX2 = (flags & kPointLockSides) != 0 ? smoothX1 : Held(GetDouble(item, kSmoothX2, 0), 0, 1);
}

void ZEnvelope::SerializePoints(uint8_t mode, ZDataItem& item, const ZString& name, bool clear) {
  if (Writing(mode)) {
    // Takes no lock of its own; SerializePreset already holds one when it calls this. Each point
    // becomes its own sub-item, in order.
    for (ZEnvelopePoint* p : points) p->Serialize(mode, *item.AddSubItem(name));
    return;
  }
  // Without clear, the points read are added to those already held.
  if (clear) ClearPoints();
  ZSubItemIterator it;
  it.BeginNamed(item, name);
  while (it.NextNamed()) {
    ZEnvelopePoint point(0, 0, 0);
    point.Serialize(mode, *it.Current());
    AddPoint(point);
  }
}

void ZEnvelope::SerializePreset(uint8_t mode, ZDataItem& item, bool normalize) {
  const bool bellsAllowed = (options & kEnvelopeAllowBells) != 0;
  const bool storeRanges = (options & kEnvelopeStoreRangesInPreset) != 0;
  if (Writing(mode)) {
    ZLockGuard guard(lock, true, ZLockable::kShared);
    // Stands before the short form's return, so both forms carry it.
    if (assignable != 1) PutInt8(item, kAssignable, assignable);
    int32_t line = StraightLineCode(*this);
    if (line >= 0) {
      // The whole envelope shrinks to this one number; no mode, grid or points follow it.
      item.SetAttribute(kEnvPreset, ZVariant(line));
      return;
    }
    PutText(item, kMode, EnvelopeModeNames().Keyword(drawingMode));
    if (snapToGridX != 0) PutInt8(item, kSnapX, snapToGridX);
    if (snapToGridY != 0) PutInt8(item, kSnapY, snapToGridY);
    if (gridDivisionsX != 0) item.SetAttribute(kUnitsX, ZVariant(gridDivisionsX));
    if (gridDivisionsY != 0) item.SetAttribute(kUnitsY, ZVariant(gridDivisionsY));
    if (showPoints != 1) PutInt8(item, kShowPoints, showPoints);
    if (storeRanges) {
      if (std::fabs(minX) >= kZero) PutDouble(item, kMinX, minX);
      if (std::fabs(minY) >= kZero) PutDouble(item, kMinY, minY);
      // The upper limits default to 1 and the lower ones to 0, so the reader must use the same
      // four numbers.
      if (std::fabs(maxX - 1) >= kZero) PutDouble(item, kMaxX, maxX);
      if (std::fabs(maxY - 1) >= kZero) PutDouble(item, kMaxY, maxY);
    }
    SerializePoints(mode, item, kPointItem, false);
    if (!bellsAllowed && drawingMode == kEnvelopeBells) drawingMode = kEnvelopeNormal;
    return;
  }

  ZLockGuard guard(lock, true, ZLockable::kExclusive);
  assignable = GetByte(item, kAssignable, 1);
  if (const ZVariant* code = item.FindAttribute(kEnvPreset)) {
    int32_t bits = static_cast<int32_t>(code->AsInt64());
    // The levels refer to the envelope's own current range, not a stored one: code 8 gives a line
    // from minY to maxY, whatever these are.
    ResetToLine(LevelOf(bits, minY, maxY), LevelOf(bits >> 2, minY, maxY));
    // These resets match the conditions StraightLineCode sets for using the short form; a new
    // field has to be added in both places.
    drawingMode = kEnvelopeNormal;
    gridDivisionsX = gridDivisionsY = 0;
    snapToGridX = snapToGridY = 0;
    showPoints = 1;
  } else {
    drawingMode = GetName(item, kMode, EnvelopeModeNames(), kEnvelopeNormal);
    if (const ZVariant* old = item.FindAttribute(kDrawingMode))
      drawingMode = old->AsBool() ? kEnvelopeDrawing : kEnvelopeNormal;
    // A stored Bells mode is accepted only by an envelope that allows it; others fall back to
    // normal, and the points are still read.
    if (!bellsAllowed && drawingMode == kEnvelopeBells) drawingMode = kEnvelopeNormal;
    snapToGridX = GetByte(item, kSnapX, 0);
    snapToGridY = GetByte(item, kSnapY, 0);
    const ZVariant* unitsX = item.FindAttribute(kUnitsX);
    const ZVariant* unitsY = item.FindAttribute(kUnitsY);
    gridDivisionsX = unitsX ? unitsX->AsInt() : 0;
    gridDivisionsY = unitsY ? unitsY->AsInt() : 0;
    showPoints = GetByte(item, kShowPoints, 1);
    if (storeRanges) {
      minX = GetDouble(item, kMinX, 0);
      minY = GetDouble(item, kMinY, 0);
      maxX = GetDouble(item, kMaxX, 1);
      maxY = GetDouble(item, kMaxY, 1);
    }
    SerializePoints(mode, item, kPointItem, true);
    // An envelope that does not take over stored ranges keeps its own, so points from a loaded
    // preset tree are rescaled into it. With a stored y range of 0 to 2 and an own range of 0 to
    // 1, y = 1 becomes 0.5. A limit missing from the item defaults to the envelope's own, so with
    // no limits stored the points keep their places.
    if (!storeRanges && OnLoadedPresetTree(item)) {
      AxisMap mapX(GetDouble(item, kMinX, minX), GetDouble(item, kMaxX, maxX), minX, maxX);
      AxisMap mapY(GetDouble(item, kMinY, minY), GetDouble(item, kMaxY, maxY), minY, maxY);
      for (ZEnvelopePoint* p : points) {
        p->x = mapX(p->x);
        p->y = mapY(p->y);
      }
    }
  }
  if (normalize) {
    // The counter moves here and once more at the end, after duplicate points have gone.
    Normalize();
    CopyToFixedPoints();
    BumpChangeCounter();
  }
  if ((options & kEnvelopeUseFixedPoints) == 0) {
    for (int32_t i = 0; i < Count(); ++i) {
      const ZEnvelopePoint& kept = Point(i);
      // i stays put while followers are removed, so a run of equal points shrinks to its first.
      // Each follower is compared with that kept point, not with its last neighbour: at x = 0,
      // 0.6e-10 and 1.2e-10 with equal y, the second goes and the third stays.
      while (i + 1 < Count()) {
        const ZEnvelopePoint& next = Point(i + 1);
        if (std::fabs(next.x - kept.x) > kZero || std::fabs(next.y - kept.y) > kZero) break;
        // The exclusive or leaves the bits that differ, so coinciding points survive side by side
        // when only one of them is fixed in x or y.
        if (((next.flags ^ kept.flags) & (kPointFixedX | kPointFixedY)) != 0) break;
        RemovePoint(i + 1);
      }
    }
  }
  BumpChangeCounter();
}
