#include "envelope/graph_view.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTolerance = 1e-10;
constexpr double kHighestMin = 0.9999999999;

double ReadFinite(const ZDataItem& item, const ZHashedKey& key, double fallback) {
  const ZVariant* v = item.FindAttribute(key);
  if (v == nullptr) return fallback;
  double d = v->AsDouble();
  return std::isfinite(d) ? d : fallback;
}

void Axis(bool writing, ZDataItem& item, const ZHashedKey& minKey, const ZHashedKey& maxKey, double& lo,
          double& hi) {
  if (writing) {
    if (std::fabs(lo) >= kTolerance) item.SetAttribute(minKey, ZVariant(lo));
    if (std::fabs(hi - 1) >= kTolerance) item.SetAttribute(maxKey, ZVariant(hi));
    lo = std::min(lo, kHighestMin);
    return;
  }
  lo = std::min(ReadFinite(item, minKey, 0), kHighestMin);
  hi = item.FindAttribute(maxKey) ? std::max(lo + kTolerance, std::min(ReadFinite(item, maxKey, 1), 1.0)) : 1;
}

void Flag(bool writing, ZDataItem& item, const ZHashedKey& key, bool& flag) {
  if (writing) {
    if (flag) {
      ZVariant v;
      v.SetInt8(1);
      item.SetAttribute(key, v);
    }
    return;
  }
  flag = item.GetAttributeFlag(key, false);
}

}  // namespace

void SerializeView(const ZSerializer& serializer, ZGraphEditorView& view, const ZString& name) {
  static const ZHashedKey kMinX("MinX"), kMaxX("MaxX"), kMinY("MinY"), kMaxY("MaxY"), kLX("LX"), kLY("LY");
  ZSerializer sub = serializer.Sub(name);
  const bool writing = sub.Writing();
  Axis(writing, sub.item, kMinX, kMaxX, view.minX, view.maxX);
  Axis(writing, sub.item, kMinY, kMaxY, view.minY, view.maxY);
  Flag(writing, sub.item, kLX, view.lx);
  Flag(writing, sub.item, kLY, view.ly);
  if (sub.item.Attributes().Count() == 0 && sub.item.SubItemCount() == 0) serializer.item.DeleteSubItem(&sub.item);
}
