/*
 * Divides a rectangle among stacked, docked or overlaid children, and works out how much room they
 * need. For stacks and strips, both jobs first add up the visible children as fixed extents,
 * plastic extents and ratios; measuring turns the sums into a length, arranging turns them into
 * cells. Summing also stores each plastic child's computed extent in its placement, which placing
 * then reads, so the sums must come first in each pass. A docked strip takes its thickness from
 * its largest child, reuses the column or row code inside the strip and hands back the remainder.
 * Lengths are added up in 64 bits and clamped when stored, and rectangle edges are inclusive.
 */
#include "gui/factory/object_layout.h"

#include <algorithm>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/layout_p.h"
#include "gui/window/control.h"

using kv::gui_internal::CellOf;
using kv::gui_internal::Clamp32;
using kv::gui_internal::ClampExtent;
using kv::gui_internal::kEmptyLayoutRect;
using kv::gui_internal::MulDiv;
using kv::gui_internal::NonInverted;
using kv::gui_internal::PlasticHeightFor;
using kv::gui_internal::PlasticWidthFor;
using kv::gui_internal::RatioX;
using kv::gui_internal::RatioY;
using kv::gui_internal::ScaledBy;

namespace {

// As a maximal or minimal extent this value means that there is no cap.
constexpr int32_t kUnlimited = 2147483647;

// Widened before doubling, so a large border can't overflow.
int64_t WithBorder(int64_t extent, int32_t border) { return extent + 2 * int64_t{border}; }

}  // namespace

// --- ZObjectLayout ---------------------------------------------------------------------

ZObjectLayout::ZObjectLayout(ZControl* owner, int32_t orientation) : ZLayout(owner), orientation(orientation) {}

void ZObjectLayout::ReadChildAttributes(ZControl* control, ZDataItem& node) {
  // GetCachedAttribute takes no key and relies on the HasAttribute call just before it. Without
  // the attribute the parameter keeps its value.
  if (node.HasAttribute(ZHashedKey("space"))) control->layoutParameter = node.GetCachedAttribute().AsInt();
}

// Each visible child adds one spacing, the last one too, so the total holds one spacing too many
// and callers take it back: heights 10 and 20 with spacing 5 give fixed = 40 for a real length of
// 35. A plastic child with a ratio counts both in plasticRatio and in ratio, which lets the caller
// choose between its own height and its share.
ZObjectLayout::Sums ZObjectLayout::SumColumn(int32_t cross, const ZLayoutExtents& query, int32_t spacing) {
  Sums s;
  for (ZControl* c : controls_) {
    if (!c->IsVisible()) continue;
    ++s.visible;
    int64_t ratio = RatioY(c);
    if (c->plastic) {
      int32_t h = PlasticHeightFor(c, Clamp32(int64_t{cross} - 2 * int64_t{c->placement.effectiveBorder.x}));
      // Stored because PlaceColumn reads size.y for a plastic child without a ratio.
      c->placement.size.y = h;
      (ratio == 0 ? s.plasticFixed : s.plasticRatio) += h;
      s.ratio += ratio;
    } else if (ratio != 0 && !c->IsCollapsed()) {
      // A collapsed child falls through to the fixed sum, as it takes no share while collapsed.
      s.ratio += ratio;
    } else {
      s.fixed += query.GetHeight(c);
    }
    s.fixed += int64_t{c->layoutParameter} + spacing;
  }
  return s;
}

// Mirrors SumColumn along the other axis with one difference: a collapsed child with a ratio still
// counts as a ratio child here, and PlaceRow gives it a share accordingly.
ZObjectLayout::Sums ZObjectLayout::SumRow(int32_t cross, const ZLayoutExtents& query, int32_t spacing) {
  Sums s;
  for (ZControl* c : controls_) {
    if (!c->IsVisible()) continue;
    ++s.visible;
    int64_t ratio = RatioX(c);
    if (c->plastic) {
      int32_t w = PlasticWidthFor(c, Clamp32(int64_t{cross} - 2 * int64_t{c->placement.effectiveBorder.y}));
      c->placement.size.x = w;
      (ratio == 0 ? s.plasticFixed : s.plasticRatio) += w;
      s.ratio += ratio;
    } else if (ratio != 0) {
      s.ratio += ratio;
    } else {
      s.fixed += query.GetWidth(c);
    }
    s.fixed += int64_t{c->layoutParameter} + spacing;
  }
  return s;
}

namespace {

// The one visible child of the list, or null when there are none or several.
ZControl* OnlyVisible(const ZPtrArray<ZControl>& controls, int32_t& visible) {
  // The count is set even when null is returned, since the callers use it to tell an empty list
  // from one with several visible children.
  ZControl* only = nullptr;
  visible = 0;
  for (ZControl* c : controls)
    if (c->IsVisible()) {
      ++visible;
      only = c;
    }
  return visible == 1 ? only : nullptr;
}

bool AnyKeepsRatio(const ZPtrArray<ZControl>& controls) {
  for (ZControl* c : controls)
    if (c->IsVisible() && (c->layoutSaveRatioX || c->layoutSaveRatioY)) return true;
  return false;
}

// A ratio share capped by the maximal extent (stretch on) or the minimal one.
int64_t CappedShare(ZControl* c, int64_t share, bool vertical) {
  bool stretch = vertical ? c->layoutStretchY : c->layoutStretchX;
  int32_t cap = stretch ? (vertical ? c->maximalSize.y : c->maximalSize.x)
                        : (vertical ? c->placement.minimalSize.y : c->placement.minimalSize.x);
  // The cap goes through ScaledBy before it is compared with the share; the unlimited value is
  // left out of that scaling.
  if (cap != kUnlimited) share = std::min<int64_t>(share, ScaledBy(c, cap, vertical));
  return std::max<int64_t>(0, share);
}

}  // namespace

// Gives each ratio child its part of what is still free, then takes both its extent and its ratio
// out of the totals. With 100 free and ratios 100 and 300, the first gets 25 and the second
// 300/300 of the remaining 75. If a cap holds the first to 10, the second gets 90, so room given
// up by a child passes to those placed after it.
void ZObjectLayout::PlaceColumn(const ZRect& rect, int64_t fixed, int64_t ratio, int32_t spacing) {
  int32_t visible = 0;
  if (ZControl* only = OnlyVisible(controls_, visible)) {
    // A lone visible child fills the whole rectangle, whatever its ratio, size or caps.
    only->PlaceClientControl(rect);
    return;
  }
  if (visible == 0) return;
  int64_t length = int64_t{rect.bottom} - rect.top + 1;
  // Fixed extents are subtracted only when no visible child keeps its proportions. The spacing is
  // added back because the sum holds one more than there are gaps.
  int64_t free = AnyKeepsRatio(controls_) ? std::max<int64_t>(0, length - spacing)
                                          : std::max<int64_t>(0, length - fixed + spacing);
  // The first pixel not yet used; in reverse it is the far edge of the next cell, and the position
  // then moves downwards.
  int64_t pos = reverse ? rect.bottom : rect.top;
  int32_t n = controls_.Count();
  for (int32_t k = 0; k < n; ++k) {
    ZControl* c = controls_[reverse ? n - 1 - k : k];
    if (!c->IsVisible()) continue;
    int64_t r = RatioY(c);
    int32_t by = c->placement.effectiveBorder.y;
    int64_t e;
    bool byRatio = false;
    if (r == 0 || c->IsCollapsed()) {
      e = WithBorder(c->IsCollapsed() ? c->collapse.collapsedSize.y : c->placement.size.y, by);
    } else {
      // The test on the total keeps the division away from zero.
      e = CappedShare(c, ratio > 0 ? MulDiv(r, free, ratio) : 0, true);
      byRatio = true;
    }
    // An extent of 0 gives a cell whose bottom is one less than its top, which is how inclusive
    // edges express empty.
    ZRect cell = reverse ? CellOf(rect.left, pos - e + 1, rect.right, pos) : CellOf(rect.left, pos, rect.right, pos + e - 1);
    if (byRatio) {
      free -= e;
      ratio -= r;
    }
    c->PlaceClientControl(cell);
    int64_t step = e + spacing + c->layoutParameter;
    pos += reverse ? -step : step;
  }
}

void ZObjectLayout::PlaceRow(const ZRect& rect, int64_t fixed, int64_t ratio, int32_t spacing) {
  int32_t visible = 0;
  if (ZControl* only = OnlyVisible(controls_, visible)) {
    only->PlaceClientControl(rect);
    return;
  }
  if (visible == 0) return;
  int64_t length = int64_t{rect.right} - rect.left + 1;
  int64_t height = int64_t{rect.bottom} - rect.top + 1;
  int64_t free = AnyKeepsRatio(controls_) ? std::max<int64_t>(0, length - spacing)
                                          : std::max<int64_t>(0, length - fixed + spacing);
  int64_t pos = reverse ? rect.right : rect.left;
  int32_t n = controls_.Count();
  // Shorter than the ratio shares need: the minimal widths first, then the rest.
  bool shrunk = false;
  if (shrinksToMinimal && ratio > 0) {
    // With minimal widths of 60 and 60, ratios 100 and 300 and 200 free, the first child needs 60
    // * 400 / 100 = 240, so the row is shrunk. Both minimal widths come off first and leave 80 to
    // share: the first gets 60 + 20 = 80, the second 60 + 60 = 120, and together they fill the
    // 200.
    int64_t need = 0, minimal = 0;
    for (ZControl* c : controls_) {
      const int64_t r = RatioX(c);
      if (!c->IsVisible() || r <= 0 || c->plastic) continue;
      const int64_t w = WithBorder(c->placement.minimalSize.x, c->placement.effectiveBorder.x);
      need = std::max(need, MulDiv(w, ratio, r));
      minimal += w;
    }
    shrunk = free < need;
    if (shrunk) free = std::max<int64_t>(0, free - minimal);
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t index = reverse ? n - 1 - k : k;
    ZControl* c = controls_[index];
    if (!c->IsVisible()) continue;
    int64_t r = RatioX(c);
    int32_t bx = c->placement.effectiveBorder.x, by = c->placement.effectiveBorder.y;
    ZPoint m = c->placement.minimalSize;
    int64_t e;
    bool byRatio = false;
    if (shrunk && r > 0 && !c->plastic) {
      const int64_t least = WithBorder(m.x, bx);
      // The outer max keeps a cap from pushing the child below its minimal width.
      e = std::max(least, CappedShare(c, least + MulDiv(r, free, ratio), false));
      // Only the part above the minimal width is taken off, as the minimal widths left the free
      // room beforehand. byRatio stays false here, or the totals would be reduced twice.
      free = std::max<int64_t>(0, free - (e - least));
      ratio -= r;
    } else if (index == 0 && c->flags.transparent) {
      // A caption before right-aligned buttons: with reverse it comes last and takes
      // every column the others left.
      e = std::max<int64_t>(0, pos - rect.left + 1);
    } else if ((c->layoutSaveRatioX || c->layoutSaveRatioY) && m.x > 0 && m.y > 0) {
      // The widest cell with the proportions of the minimal size that fits both the height and the
      // room left after later children's minimal widths. For a minimal size of 40 x 20, 100 left
      // and a height of 30 without border: min(100 * 20, 30 * 40) / 20 = 60, so 60 x 30. The
      // condition above requires positive sides, which also protects the division.
      int64_t rem = free;
      for (int32_t j = index + 1; j < n; ++j) rem -= controls_[j]->placement.minimalSize.x;
      e = std::max<int64_t>(0, std::min(rem * m.y, (height - 2 * int64_t{by}) * m.x) / m.y);
      byRatio = true;
    } else if (r == 0) {
      // A collapsed child without a ratio gets the wider of its current and its collapsed width.
      int32_t w = c->IsCollapsed() ? std::max(c->placement.size.x, c->collapse.collapsedSize.x) : c->placement.size.x;
      e = WithBorder(w, bx);
    } else {
      e = CappedShare(c, ratio > 0 ? MulDiv(r, free, ratio) : 0, false);
      byRatio = true;
    }
    ZRect cell = reverse ? CellOf(pos - e + 1, rect.top, pos, rect.bottom) : CellOf(pos, rect.top, pos + e - 1, rect.bottom);
    if (byRatio) {
      free -= e;
      ratio -= r;
    }
    c->PlaceClientControl(cell);
    int64_t step = e + spacing + c->layoutParameter;
    pos += reverse ? -step : step;
  }
}

// The neediest child decides: two children 30 high with ratios 100 and 300 need 30 * 400 / 100 =
// 120, which splits into 30 and 90. Taking the plain sum of 60 would leave the first only 15.
int64_t ZObjectLayout::ColumnLength(int64_t fixed, int64_t ratio, const ZLayoutExtents& query, int32_t spacing) {
  int64_t need = 0;
  if (ratio > 0)
    for (ZControl* c : controls_) {
      int64_t r = RatioY(c);
      if (c->IsVisible() && r > 0 && !c->plastic && !c->IsCollapsed())
        need = std::max(need, MulDiv(query.GetHeight(c), ratio, r));
    }
  return std::max<int64_t>(0, fixed - spacing + need);
}

int64_t ZObjectLayout::RowRatioNeed(int64_t ratio, const ZLayoutExtents& query) {
  int64_t need = 0;
  if (ratio > 0)
    for (ZControl* c : controls_) {
      int64_t r = RatioX(c);
      if (!c->IsVisible() || r <= 0 || c->plastic) continue;
      // When shrinking is allowed the widths simply add up, matching the minimal widths PlaceRow
      // hands out first; otherwise the neediest child sets the total, as in ColumnLength.
      need = shrinksToMinimal ? need + query.GetWidth(c) : std::max(need, MulDiv(query.GetWidth(c), ratio, r));
    }
  return need;
}

// Starting at -1 lets callers tell no visible child from visible ones of width 0.
int32_t ZObjectLayout::LargestWidth(const ZLayoutExtents& query) {
  int32_t w = -1;
  for (ZControl* c : controls_)
    if (c->IsVisible()) w = std::max(w, query.GetWidth(c));
  return w;
}

int32_t ZObjectLayout::LargestHeight(const ZLayoutExtents& query) {
  int32_t h = -1;
  for (ZControl* c : controls_)
    if (c->IsVisible()) h = std::max(h, query.GetHeight(c));
  return h;
}

void ZObjectLayout::ArrangeInRect(const ZRect& given, ZControl* owner, ZRect& rest) {
  // Copied before rest is written, so the caller may pass the same rectangle for both.
  const ZRect rect = NonInverted(given);
  (void)owner;
  rest = kEmptyLayoutRect;
  if (controls_.Count() == 0) return;
  int32_t s = Spacing();
  ZCurrentExtents current;
  if (orientation == kVertical) {
    Sums sums = SumColumn(rect.Width(), current, s);
    // plasticRatio is left out because those children are placed by their share of the free room,
    // not by their own height.
    if (sums.visible > 0) PlaceColumn(rect, sums.fixed + sums.plasticFixed, sums.ratio, s);
  } else {
    Sums sums = SumRow(rect.Height(), current, s);
    PlaceRow(rect, sums.fixed + sums.plasticFixed, sums.ratio, s);
  }
}

void ZObjectLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)owner;
  if (controls_.Count() == 0) return;
  int32_t s = Spacing();
  if (orientation == kVertical) {
    int32_t w = LargestWidth(query);
    if (w >= 0) {
      Sums sums = SumColumn(w, query, s);
      int64_t len = ColumnLength(sums.fixed + sums.plasticRatio + sums.plasticFixed, sums.ratio, query, s);
      // A strip 50 wide with spacing 5 moves 55 from the inner to the consumed width: an inner
      // width of 200 becomes 145. Across the strip the extents add up, while along it the larger
      // of the inner height and the column's length counts.
      int64_t strip = int64_t{w} + s;
      sizes.consumedWidth = ClampExtent(sizes.consumedWidth + strip);
      sizes.innerWidth = ClampExtent(std::max<int64_t>(0, sizes.innerWidth - strip));
      sizes.innerHeight = ClampExtent(std::max<int64_t>(sizes.innerHeight, len));
    }
  } else {
    int32_t h = LargestHeight(query);
    if (h >= 0) {
      Sums sums = SumRow(h, query, s);
      int64_t len = sums.fixed + sums.plasticRatio + sums.plasticFixed - s + RowRatioNeed(sums.ratio, query);
      int64_t strip = int64_t{h} + s;
      sizes.consumedHeight = ClampExtent(sizes.consumedHeight + strip);
      sizes.innerHeight = ClampExtent(std::max<int64_t>(0, sizes.innerHeight - strip));
      sizes.innerWidth = ClampExtent(std::max<int64_t>({0, sizes.innerWidth, len}));
    }
  }
  sizes.gapLeft = sizes.gapTop = sizes.gapRight = sizes.gapBottom = 0;
}

// Bit 1 stands for width and bit 2 for height. A child passes a bit on only if it has a positive
// ratio on that axis, since otherwise extra room would not reach it.
uint8_t ZObjectLayout::GetResizability() {
  uint8_t bits = 0;
  for (ZControl* c : controls_) {
    if (!c->IsVisible()) continue;
    int32_t own = c->GetResizability();
    if (RatioX(c) > 0) bits |= own & 1;
    if (RatioY(c) > 0) bits |= own & 2;
  }
  return bits;
}

// --- ZSideLayout -----------------------------------------------------------------------

ZSideLayout::ZSideLayout(ZControl* owner, int32_t direction)
    : ZObjectLayout(owner, direction == kLeft || direction == kRight ? kVertical : kHorizontal),
      direction(direction) {}

// direction is a public field that can change after construction, so it is checked at each arrange
// and measure rather than once in the constructor.
void ZSideLayout::CheckDirection() const {
  if (direction < kLeft || direction > kBottom) throw ZException(ZString(), "Invalid side-layout direction.", 0);
}

ZControl* ZSideLayout::SinglePlasticChild() const {
  // Hidden children count here as well: a plastic child beside a hidden one is not treated as
  // single.
  if (controls_.Count() != 1) return nullptr;
  ZControl* c = controls_[0];
  return c->plastic && c->IsVisible() ? c : nullptr;
}

void ZSideLayout::ArrangeInRect(const ZRect& given, ZControl* owner, ZRect& rest) {
  const ZRect rect = NonInverted(given);
  (void)owner;
  rest = rect;
  if (controls_.Count() == 0) return;
  // The minimal extent is refreshed from the rectangle's actual length before the strip's
  // thickness is taken below.
  if (ZControl* c = SinglePlasticChild()) {
    if (direction == kLeft || direction == kRight)
      c->placement.minimalSize.x = PlasticWidthFor(c, rect.Height());
    else if (direction == kTop || direction == kBottom)
      c->placement.minimalSize.y = PlasticHeightFor(c, rect.Width());
  }
  CheckDirection();
  int32_t s = Spacing();
  ZCurrentExtents current;
  int32_t across = Vertical() ? LargestWidth(current) : LargestHeight(current);
  // Covers both no visible child (-1) and a thickness of 0: nothing is placed, and the next layout
  // gets the whole rectangle without losing a spacing.
  if (across < 1) return;
  ZRect strip = rect;
  switch (direction) {
    case kLeft: strip.right = Clamp32(int64_t{rect.left} + across - 1); break;
    case kRight: strip.left = Clamp32(int64_t{rect.right} - across + 1); break;
    case kTop: strip.bottom = Clamp32(int64_t{rect.top} + across - 1); break;
    default: strip.top = Clamp32(int64_t{rect.bottom} - across + 1); break;
  }
  if (Vertical()) {
    Sums sums = SumColumn(across, current, s);
    PlaceColumn(strip, sums.fixed + sums.plasticFixed, sums.ratio, s);
  } else {
    Sums sums = SumRow(across, current, s);
    PlaceRow(strip, sums.fixed + sums.plasticFixed, sums.ratio, s);
  }
  // The remainder also gives up the spacing: from left = 0, a strip 50 wide covers 0 to 49 and
  // with spacing 5 the rest starts at 55.
  int64_t taken = int64_t{across} + s;
  switch (direction) {
    case kLeft: rest.left = Clamp32(rest.left + taken); break;
    case kRight: rest.right = Clamp32(rest.right - taken); break;
    case kTop: rest.top = Clamp32(rest.top + taken); break;
    default: rest.bottom = Clamp32(rest.bottom - taken); break;
  }
}

void ZSideLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)owner;
  if (controls_.Count() == 0) return;
  CheckDirection();
  int32_t s = Spacing();
  if (Vertical()) {
    int32_t w = LargestWidth(query);
    if (w < 0) return;
    Sums sums = SumColumn(w, query, s);
    if (w < 1) return;
    int64_t len = ColumnLength(sums.fixed + sums.plasticFixed, sums.ratio, query, s);
    int64_t strip = int64_t{w} + s;
    sizes.consumedWidth = ClampExtent(sizes.consumedWidth + strip);
    // Kept signed until the gap is known. A negative value is how far the strip and its spacing
    // exceed the inner width, and the gap is that excess, at most one spacing: with a strip of 50
    // + 5, an inner width of 52 gives a gap of 3, 0 gives 5 and 60 gives none.
    int64_t inner = sizes.innerWidth - strip;
    int32_t gap = Clamp32(std::max<int64_t>(0, std::min<int64_t>(s, -inner)));
    (direction == kLeft ? sizes.gapLeft : sizes.gapRight) = gap;
    sizes.gapTop = sizes.gapBottom = 0;
    sizes.innerWidth = ClampExtent(std::max<int64_t>(0, inner));
    sizes.innerHeight = ClampExtent(std::max<int64_t>(sizes.innerHeight, len));
  } else {
    int32_t h = LargestHeight(query);
    if (h < 0) return;
    Sums sums = SumRow(h, query, s);
    if (h < 1) return;
    int64_t len = sums.fixed + sums.plasticFixed - s + RowRatioNeed(sums.ratio, query);
    int64_t strip = int64_t{h} + s;
    sizes.consumedHeight = ClampExtent(sizes.consumedHeight + strip);
    int64_t inner = sizes.innerHeight - strip;
    int32_t gap = Clamp32(std::max<int64_t>(0, std::min<int64_t>(s, -inner)));
    (direction == kTop ? sizes.gapTop : sizes.gapBottom) = gap;
    sizes.gapLeft = sizes.gapRight = 0;
    sizes.innerHeight = ClampExtent(std::max<int64_t>(0, inner));
    sizes.innerWidth = ClampExtent(std::max<int64_t>({0, sizes.innerWidth, len}));
  }
}

// The plastic child's minimal extent is derived from the owner's minimal client size, and must be
// stored before Measure reads the minimal extents.
void ZSideLayout::MeasureMinimal(ZControl* owner, ZSizeAccumulators& sizes) {
  if (ZControl* c = SinglePlasticChild(); c && owner) {
    if (direction == kLeft || direction == kRight)
      c->placement.minimalSize.x = PlasticWidthFor(c, ScaledBy(owner, owner->minClientSize.y, true));
    else if (direction == kTop || direction == kBottom)
      c->placement.minimalSize.y = PlasticHeightFor(c, ScaledBy(owner, owner->minClientSize.x, false));
  }
  Measure(owner, sizes, ZMinimalExtents());
}

// One qualifying child settles the answer, and only the axis along the strip can be reported.
uint8_t ZSideLayout::GetResizability() {
  bool vertical = Vertical();
  for (ZControl* c : controls_) {
    if (!c->IsVisible()) continue;
    if (vertical && RatioY(c) > 0 && (c->GetResizability() & 2)) return 2;
    if (!vertical && RatioX(c) > 0 && (c->GetResizability() & 1)) return 1;
  }
  return 0;
}

// --- ZOverlayLayout --------------------------------------------------------------------

void ZOverlayLayout::ArrangeInRect(const ZRect& given, ZControl* owner, ZRect& rest) {
  const ZRect rect = NonInverted(given);
  (void)owner;
  // Stays the full rectangle if no child is visible, so an overlay with everything hidden takes no
  // room.
  rest = rect;
  for (ZControl* c : controls_)
    if (c->IsVisible()) {
      c->PlaceClientControl(rect);
      rest = kEmptyLayoutRect;
      return;
    }
}

void ZOverlayLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)owner;
  int32_t h = 0, w = 0;
  // The heights need a loop of their own, because a plastic child's width depends on the final
  // largest height.
  for (ZControl* c : controls_) h = std::max(h, query.GetHeight(c));
  for (ZControl* c : controls_) w = std::max(w, c->plastic ? PlasticWidthFor(c, h) : query.GetWidth(c));
  sizes.innerWidth = ClampExtent(std::max(sizes.innerWidth, w));
  sizes.innerHeight = ClampExtent(std::max(sizes.innerHeight, h));
  sizes.gapLeft = sizes.gapTop = sizes.gapRight = sizes.gapBottom = 0;
}

uint8_t ZOverlayLayout::GetResizability() {
  uint8_t bits = 0;
  // Hidden children count and ratios don't, so the answer stays the same when another child is
  // shown.
  for (ZControl* c : controls_) bits |= c->GetResizability() & 3;
  return bits;
}
