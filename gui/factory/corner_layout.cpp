/*
 * Reserves space around the edges of an owner's area in two passes: Measure adds what a layout
 * needs to running sums, and ArrangeInRect works on a rectangle and returns in rest what is left
 * of it. Both passes of ZCornerLayout take their side thicknesses from MeasureBands, so the two
 * start from the same sizes. A corner control stands in the layout's own control list and in
 * corners_, which RemoveControl keeps in step; a band control belongs to the band's layout
 * instead. Rectangle edges are inclusive, hence the - 1 and + 1 terms.
 */
#include "gui/factory/corner_layout.h"

#include <algorithm>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/window/definition_names.h"
#include "gui/factory/layout_p.h"
#include "gui/window/control.h"

using kv::gui_internal::CellOf;
using kv::gui_internal::Clamp32;
using kv::gui_internal::ClampExtent;
using kv::gui_internal::NonInverted;
using kv::gui_internal::ScaledBy;

// --- ZRectLayout ------------------------------------------------------------------------

ZRectLayout::ZRectLayout(ZControl* owner, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    : ZLayout(owner), x1(x1), y1(y1), x2(x2), y2(y2) {}

void ZRectLayout::ReadAttributes(ZDataItem& node) {
  ZLayout::ReadAttributes(node);
  if (node.HasAttribute(ZHashedKey("x1"))) x1 = node.GetCachedAttribute().AsInt();
  if (node.HasAttribute(ZHashedKey("y1"))) y1 = node.GetCachedAttribute().AsInt();
  if (node.HasAttribute(ZHashedKey("x2"))) x2 = node.GetCachedAttribute().AsInt();
  if (node.HasAttribute(ZHashedKey("y2"))) y2 = node.GetCachedAttribute().AsInt();
}

void ZRectLayout::ReadChildAttributes(ZControl* control, ZDataItem& node) { (void)control, (void)node; }

void ZRectLayout::AddControlAndResetPlacement(ZControl* control) { (void)control; }

void ZRectLayout::ArrangeInRect(const ZRect& given, ZControl* owner, ZRect& rest) {
  const ZRect rect = NonInverted(given);
  int64_t left = int64_t{rect.left} + ScaledBy(owner, x1, false);
  int64_t top = int64_t{rect.top} + ScaledBy(owner, y1, true);
  // An edge that would cross is held at the opposite one: for 0..14 with margins of 10, left is 10
  // and right would be 4, so it becomes 10.
  int64_t right = std::max(left, int64_t{rect.right} - ScaledBy(owner, x2, false));
  int64_t bottom = std::max(top, int64_t{rect.bottom} - ScaledBy(owner, y2, true));
  rest = CellOf(left, top, right, bottom);
}

void ZRectLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)query;
  int64_t a = Spacing();
  // The two margins are added in 64 bits, because two int32 values can overflow, and then scaled
  // once: 10 and 10 at scale 2 give 40.
  int64_t e = ScaledBy(owner, Clamp32(int64_t{x1} + x2), false);
  int64_t t = ScaledBy(owner, Clamp32(int64_t{y1} + y2), true);
  sizes.consumedHeight = ClampExtent(sizes.consumedHeight + t + a);
  sizes.innerHeight = ClampExtent(std::max<int64_t>(0, sizes.innerHeight - t - a));
  sizes.consumedWidth = ClampExtent(sizes.consumedWidth + e + a);
  sizes.innerWidth = ClampExtent(std::max<int64_t>(0, sizes.innerWidth - e - a));
  sizes.gapLeft = sizes.gapTop = sizes.gapRight = sizes.gapBottom = 0;
}

// --- ZCornerLayout ----------------------------------------------------------------------

ZCornerLayout::ZCornerLayout(ZControl* owner) : ZLayout(owner) {}

ZObjectLayout& ZCornerLayout::Band(Target band) {
  switch (band) {
    case kLeft: return left_;
    case kTop: return top_;
    case kRight: return right_;
    // Corner values would land here too, so callers must pass a band, as AddToTarget does by
    // testing against kBottomRight.
    default: return bottom_;
  }
}

void ZCornerLayout::AddToTarget(ZControl* control, Target target) {
  // The corners are the first four enum values, so one comparison separates them from the bands
  // and the value itself indexes corners_.
  if (target <= kBottomRight) {
    // The old control must leave before its pointer is overwritten, or it would stay in the
    // control list with no cell.
    if (corners_[target]) RemoveControl(corners_[target]);
    AddControl(control);
    control->layoutPlacement = 0;
    corners_[target] = control;
  } else {
    Band(target).AddControl(control);
    control->layoutParameter = 0;
  }
}

void ZCornerLayout::ReadChildAttributes(ZControl* control, ZDataItem& node) {
  ZString name = node.GetRequiredAttribute(ZHashedKey("target")).AsString();
  // The position in the name table is cast to Target, so both must keep the same order. An unknown
  // name throws before the control has joined anything.
  int32_t target = CornerTargetNames().Find(name);
  if (target < 0) throw ZException(ZString(), "Invalid target for corner layout.", 0);
  AddToTarget(control, static_cast<Target>(target));
  // Runs after AddToTarget, which sets layoutParameter to 0 and would wipe out a "space" read
  // earlier.
  if (target > kBottomRight) Band(static_cast<Target>(target)).ReadChildAttributes(control, node);
}

void ZCornerLayout::AddControlAndResetPlacement(ZControl* control) { (void)control; }

void ZCornerLayout::RemoveControl(ZControl* control) {
  ZLayout::RemoveControl(control);
  // Clears the cell too, or CornerShown would go on using a control that has left the layout.
  for (ZControl*& corner : corners_)
    if (corner == control) corner = nullptr;
}

bool ZCornerLayout::CornerShown(Target corner) const { return corners_[corner] && corners_[corner]->IsVisible(); }

ZCornerLayout::BandSizes ZCornerLayout::MeasureBands(ZControl* owner) {
  ZSizeAccumulators l, r, t, b;
  left_.MeasureMinimal(owner, l);
  right_.MeasureMinimal(owner, r);
  top_.MeasureMinimal(owner, t);
  bottom_.MeasureMinimal(owner, b);
  BandSizes s{l.consumedWidth, r.consumedWidth, t.consumedHeight, b.consumedHeight,
              std::max(t.innerWidth, b.innerWidth), std::max(l.innerHeight, r.innerHeight)};
  // A shown corner raises the two sides it touches to at least its minimal size: a 20 x 10 control
  // at the top left beside a 12 wide left band gives left 20 and, with an empty top band, top 10.
  auto raise = [&](Target corner, int32_t& across, int32_t& along) {
    if (!CornerShown(corner)) return;
    across = std::max(across, corners_[corner]->placement.minimalSize.x);
    along = std::max(along, corners_[corner]->placement.minimalSize.y);
  };
  raise(kTopLeft, s.left, s.top);
  raise(kTopRight, s.right, s.top);
  raise(kBottomLeft, s.left, s.bottom);
  raise(kBottomRight, s.right, s.bottom);
  return s;
}

void ZCornerLayout::ArrangeInRect(const ZRect& given, ZControl* owner, ZRect& rest) {
  const ZRect rect = NonInverted(given);
  // controls_ holds corner controls and not those in bands; when it is empty, layoutSpace, not
  // below 0, takes the place of Spacing().
  const int64_t s = controls_.Count() > 0 ? Spacing() : std::max(0, layoutSpace);
  BandSizes w = MeasureBands(owner);
  const int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  int64_t topStart = l, topEnd = r, bottomStart = l, bottomEnd = r;
  int64_t leftStart = t, leftEnd = b, rightStart = t, rightEnd = b;
  if (CornerShown(kTopLeft)) {
    corners_[kTopLeft]->PlaceClientControl(CellOf(l, t, l + w.left - 1, t + w.top - 1));
    // With l = 3, a left thickness of 20 and spacing 5, the cell covers 3 to 22 and the top band
    // starts at 28.
    topStart = l + w.left + s;
    leftStart = t + w.top + s;
  }
  if (CornerShown(kTopRight)) {
    corners_[kTopRight]->PlaceClientControl(CellOf(r - w.right + 1, t, r, t + w.top - 1));
    topEnd = r - w.right - s;
    rightStart = t + w.top + s;
  }
  if (CornerShown(kBottomLeft)) {
    corners_[kBottomLeft]->PlaceClientControl(CellOf(l, b - w.bottom + 1, l + w.left - 1, b));
    bottomStart = l + w.left + s;
    leftEnd = b - w.bottom - s;
  }
  if (CornerShown(kBottomRight)) {
    corners_[kBottomRight]->PlaceClientControl(CellOf(r - w.right + 1, b - w.bottom + 1, r, b));
    bottomEnd = r - w.right - s;
    rightEnd = b - w.bottom - s;
  }
  ZRect ignored;
  left_.ArrangeInRect(CellOf(l, leftStart, l + w.left - 1, leftEnd), owner, ignored);
  top_.ArrangeInRect(CellOf(topStart, t, topEnd, t + w.top - 1), owner, ignored);
  right_.ArrangeInRect(CellOf(r - w.right + 1, rightStart, r, rightEnd), owner, ignored);
  bottom_.ArrangeInRect(CellOf(bottomStart, b - w.bottom + 1, bottomEnd, b), owner, ignored);
  // A side without thickness adds no spacing, so its edge passes through unchanged.
  rest = CellOf(l + w.left + (w.left > 0 ? s : 0), t + w.top + (w.top > 0 ? s : 0),
                r - w.right - (w.right > 0 ? s : 0), b - w.bottom - (w.bottom > 0 ? s : 0));
}

void ZCornerLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)query;
  const int64_t s = Spacing();
  BandSizes w = MeasureBands(owner);
  int64_t tl = CornerShown(kTopLeft), tr = CornerShown(kTopRight);
  int64_t bl = CornerShown(kBottomLeft), br = CornerShown(kBottomRight);
  int64_t cw = int64_t{w.left} + w.right + s * std::max(tl + bl, tr + br);
  int64_t ch = int64_t{w.top} + w.bottom + s * std::max(tl + tr, bl + br);
  sizes.consumedWidth = ClampExtent(sizes.consumedWidth + cw);
  sizes.consumedHeight = ClampExtent(sizes.consumedHeight + ch);
  // What remains is floored at 0, then raised to the wider of the top and bottom rows' inner
  // widths: 100 less 25 is 75, but 90 if a row reports 90.
  sizes.innerWidth = ClampExtent(std::max<int64_t>(std::max<int64_t>(0, sizes.innerWidth - cw), w.innerWidth));
  sizes.innerHeight = ClampExtent(std::max<int64_t>(std::max<int64_t>(0, sizes.innerHeight - ch), w.innerHeight));
  sizes.gapLeft = sizes.gapTop = sizes.gapRight = sizes.gapBottom = 0;
}

uint8_t ZCornerLayout::GetResizability() {
  return left_.GetResizability() | right_.GetResizability() | top_.GetResizability() | bottom_.GetResizability();
}
