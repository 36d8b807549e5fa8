/*
 * Measures and places a control tree in two passes. ComputeMinimalSize works from the children up,
 * combining what layouts, client control and style ask for into a minimal size;
 * UpdatePlacementTree works from the window down, letting the layouts divide the client rectangle
 * and deriving origins and visible parts. RelayoutWindow runs both and then hands the result to
 * the native window. While the window's placement.laidOut is false, size changes are stored
 * without placing anything, which keeps measuring from starting a placement halfway. Stale marks
 * set by MeasureChanged travel up to the window, so that a branch skipped as unchanged is visited
 * again once something in it changes.
 */
#include "gui/window/layout.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/window/control.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window.h"
#include "gui/window/rects_p.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/window_painter.h"

ZGuiGlobals g_guiGlobals;

using kv::gui_internal::Intersect;

namespace {

using kv::gui_internal::PainterOf;

constexpr int32_t kUnlimited = 2147483647;

// Steps of 0 and 1 leave the value alone. With step 8, 101 becomes (101 + 7) / 8 * 8 = 104, while
// 104 stays.
int32_t RoundUpToStep(int32_t v, int32_t step) { return step > 1 ? (v + step - 1) / step * step : v; }

}  // namespace

// --- ZLayout base ------------------------------------------------------------------

namespace {

int32_t Saturated(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// An extent with twice the border added, held in 32 bits.
int32_t WithBorder(int32_t extent, int32_t border) { return Saturated(int64_t{extent} + 2 * int64_t{border}); }

}  // namespace

// A control that can stretch (a layout ratio) or is plastic counts with its minimal size; a fixed
// one counts with its current size if that is larger. With minimal width 40, current width 100 and
// border 3, a ratio of 0 gives 106 and any other ratio 46.
int32_t ZMinimalExtents::GetWidth(const ZControl* c) const {
  int32_t w = c->IsCollapsed()                       ? c->collapse.collapsedSize.x
              : (c->layoutRatio.x != 0 || c->plastic) ? c->placement.minimalSize.x
                                                      : std::max(c->placement.minimalSize.x, c->placement.size.x);
  return WithBorder(w, c->placement.effectiveBorder.x);
}

int32_t ZMinimalExtents::GetHeight(const ZControl* c) const {
  int32_t h = c->IsCollapsed()                       ? c->collapse.collapsedSize.y
              : (c->layoutRatio.y != 0 || c->plastic) ? c->placement.minimalSize.y
                                                      : std::max(c->placement.minimalSize.y, c->placement.size.y);
  return WithBorder(h, c->placement.effectiveBorder.y);
}

// Unlike the minimal query, the layout ratio plays no part: a stretchable control of minimal width
// 40, current width 100 and border 3 counts 106 here. A plastic control still counts with its
// minimal width, as its present one follows from the space it was given.
int32_t ZCurrentExtents::GetWidth(const ZControl* c) const {
  int32_t w = c->placement.minimalSize.x;
  if (!c->plastic) {
    int32_t current =
        c->IsCollapsed() ? std::max(c->placement.size.x, c->collapse.collapsedSize.x) : c->placement.size.x;
    w = std::max(w, current);
  }
  return WithBorder(w, c->placement.effectiveBorder.x);
}

int32_t ZCurrentExtents::GetHeight(const ZControl* c) const {
  // While collapsed the minimal height does not count.
  int32_t h = c->IsCollapsed() ? 0 : c->placement.minimalSize.y;
  if (!c->plastic) h = std::max(h, c->IsCollapsed() ? c->collapse.collapsedSize.y : c->placement.size.y);
  return WithBorder(h, c->placement.effectiveBorder.y);
}

// AddLayout stores the pointer and sets stale marks but calls nothing on the layout, whose derived
// part is not built yet. The order of creation is the order in which layouts take space, unless
// MoveLayoutToFront changes it.
ZLayout::ZLayout(ZControl* owner) {
  if (owner) owner->AddLayout(this);
}

// The derived part is already gone, so the base version is named outright. RemoveControl shortens
// the list by its first entry each time, which ends the loop, and clears the control's pointer to
// this layout.
ZLayout::~ZLayout() {
  while (controls_.Count() > 0) ZLayout::RemoveControl(controls_[0]);
  controls_.Clear(true, true);
}

// GetCachedAttribute takes no name, so it has to follow directly on the HasAttribute call it
// belongs to. A missing attribute leaves the member as it was.
void ZLayout::ReadAttributes(ZDataItem& node) {
  if (node.HasAttribute(ZHashedKey("layoutspace"))) layoutSpace = node.GetCachedAttribute().AsInt();
  if (node.HasAttribute(ZHashedKey("deflayoutborderx"))) defLayoutBorderX = node.GetCachedAttribute().AsInt();
  if (node.HasAttribute(ZHashedKey("deflayoutbordery"))) defLayoutBorderY = node.GetCachedAttribute().AsInt();
}

void ZLayout::ReadChildAttributes(ZControl* control, ZDataItem& node) { (void)control, (void)node; }

// Detaching comes first because RemoveControl clears managedByParent and ownerLayout, which are
// set below. Adding a control again to the same layout therefore moves it to the end instead of
// listing it twice. A negative default border keeps the control's own.
void ZLayout::AddControl(ZControl* control) {
  // A control is in one layout at a time: one that forgot it would keep its pointer.
  if (control->ownerLayout) control->ownerLayout->DetachControl(control);
  control->flags.managedByParent = true;
  if (defLayoutBorderX >= 0) control->layoutBorder.x = defLayoutBorderX;
  if (defLayoutBorderY >= 0) control->layoutBorder.y = defLayoutBorderY;
  control->ownerLayout = this;
  controls_.Add(control);
}

void ZLayout::RemoveControl(ZControl* control) {
  for (int32_t i = 0; i < controls_.Count(); ++i)
    if (controls_[i] == control) {
      controls_.RemoveAt(i, true, true);
      break;
    }
  control->flags.managedByParent = false;
  control->ownerLayout = nullptr;
}

void ZLayout::AddControlAndResetPlacement(ZControl* control) {
  AddControl(control);
  control->layoutParameter = 0;
}

void ZLayout::DetachControl(ZControl* control) { RemoveControl(control); }

void ZLayout::SetSpan(ZControl* control, int32_t columnSpan, bool advance) {
  (void)control, (void)columnSpan, (void)advance;
}

void ZLayout::ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) {
  (void)owner;
  rest = rect;
}

void ZLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)owner, (void)sizes, (void)query;
}

void ZLayout::MeasureMinimal(ZControl* owner, ZSizeAccumulators& sizes) {
  Measure(owner, sizes, ZMinimalExtents());
}

void ZLayout::MeasureCurrent(ZControl* owner, ZSizeAccumulators& sizes) {
  Measure(owner, sizes, ZCurrentExtents());
}

// Bit 1 lets the width be resized and bit 2 the height, as RelayoutWindow reads them; a plain
// layout allows neither.
uint8_t ZLayout::GetResizability() { return 0; }

// AddControl appends, then the tail moves up by one: X put at 1 into A, B, C goes through A, B, C,
// X to A, X, B, C. The index is held to the list's range. If an AddControl override did not leave
// the control last, the order stays untouched.
void ZLayout::InsertControlAt(int32_t index, ZControl* control) {
  AddControl(control);
  int32_t last = controls_.Count() - 1;
  if (last < 0 || controls_[last] != control) return;
  int32_t at = std::min(std::max(index, 0), last);
  for (int32_t i = last; i > at; --i) controls_[i] = controls_[i - 1];
  controls_[at] = control;
}

void ZLayout::Init() {
  controls_.Clear(true, true);
  layoutSpace = 0;
  defLayoutBorderX = defLayoutBorderY = -1;
}

// layoutSpace is added to the style's spacing and may be negative: a metric of 6 gives 10 with 4,
// and 0 with -10. The style is found through the first control, so an empty layout has no spacing.
int32_t ZLayout::Spacing() const {
  if (controls_.Count() == 0) return 0;
  ZStyleWindowPainter* p = PainterOf(controls_[0]);
  int64_t metric = p ? p->GetMetric(ZStyleWindowPainter::kDefLayoutSpace) : 0;
  return Saturated(std::max<int64_t>(0, metric + layoutSpace));
}

// --- layout driving ------------------------------------------------------------------

void ZControl::AddLayout(ZLayout* layout) {
  layouts_.push_back(layout);
  MeasureChanged();
}

// The others keep their order: moving C in A, B, C gives C, A, B. The first layout is offered the
// whole client rectangle, later ones what is left.
void ZControl::MoveLayoutToFront(ZLayout* layout) {
  auto it = std::find(layouts_.begin(), layouts_.end(), layout);
  if (it != layouts_.end()) std::rotate(layouts_.begin(), it, it + 1);
  MeasureChanged();
}

void ZControl::PrepareForLayout() {
  // A caption offers its help button only while there is help to show.
  if (captionType_ != 0 && help.showHelp && !help.useParentHelp) help.showHelp = HasHelp(true);
  // Starts again from layoutBorder on each call; otherwise a style with a smaller border could not
  // bring the effective one down.
  placement.effectiveBorder = layoutBorder;
  if (auto* p = PainterOf(this)) {
    ZPoint b = p->MinimalBorder(this);
    placement.effectiveBorder = {std::max(placement.effectiveBorder.x, b.x),
                                 std::max(placement.effectiveBorder.y, b.y)};
  }
}

// An invisible client control has no say. Bits are combined, so one layout that can stretch on an
// axis is enough; 3 means both axes, and nothing more could be added.
int32_t ZControl::GetResizability() {
  PrepareForLayout();
  int32_t bits = 0;
  if (clientControl_ && clientControl_->visible_) {
    bits = clientControl_->GetResizability();
    if (bits == 3) return 3;
  }
  for (ZLayout* l : layouts_) bits |= l->GetResizability();
  return bits;
}

namespace {

int32_t Scaled(ZStyleWindowPainter* p, ZControl* c, int32_t v, bool vertical) {
  return p ? p->ScaleValue(c, v, vertical) : v;
}

// The plastic client's size when one axis is taken from the content and the other
// asked of the control; `vertical`: the height is given.
ZPoint PlasticCandidate(ZStyleWindowPainter* p, ZControl* k, ZPoint content, bool vertical) {
  // Example without a painter: content 200 x 50, minimal height 60, height given. The query is 60;
  // if the control answers a width of 150, the candidate is 200 x 60. With a painter the query is
  // unscaled first and the answer scaled back, because ComputePlasticSize works in unscaled units.
  int32_t given = vertical ? std::max(content.y, k->placement.minimalSize.y)
                           : std::max(content.x, k->placement.minimalSize.x);
  int32_t query = p ? p->UnscaleValue(k, given, vertical) : given;
  int32_t other = Scaled(p, k, k->ComputePlasticSize(query, vertical), !vertical);
  return vertical ? ZPoint{std::max(other, content.x), given} : ZPoint{given, std::max(other, content.y)};
}

int32_t Waste(ZPoint candidate, ZPoint content) {
  return std::max(0, candidate.x - content.x) + std::max(0, candidate.y - content.y);
}

}  // namespace

// A parent's size depends on its children's, so the marks go up to the root. Nothing is measured
// or placed here; the next pass reads the marks.
void ZControl::MeasureChanged() {
  for (ZControl* c = this; c != nullptr; c = c->parent_) {
    c->placement.measureStale = true;
    c->placement.placementStale = true;
  }
}

// The children go first, since layouts and the client control's part read their minimal sizes. The
// layouts report both the space they use up at the edges (consumed) and the least they need
// inside. The inner size grows step by step, and the consumed part is added once near the end. An
// axis whose automatic size is off, or a fixed minimal size, keeps its stored value.
void ZControl::ComputeMinimalSize() {
  if (placement.measureKept) {
    FollowMinimalSize();
    return;
  }
  placement.measureStale = false;
  PrepareForLayout();
  ZStyleWindowPainter* painter = PainterOf(this);
  if (painter) painter->PrepareForMeasure(this);
  for (ZControl* child : children_) child->ComputeMinimalSize();
  ZSizeAccumulators sizes;
  if (measuredByLayouts)
    for (ZLayout* l : layouts_) l->MeasureMinimal(this, sizes);
  int32_t extraW = sizes.consumedWidth, extraH = sizes.consumedHeight, minW = sizes.innerWidth,
          minH = sizes.innerHeight;
  // minClientSize covers the layouts' part too, so that part is subtracted here and comes back
  // through extraW: 200 with 50 consumed asks for 150 inside.
  if (minClientSize.x != 0) minW = std::max(minW, std::max(0, Scaled(painter, this, minClientSize.x, false) - extraW));
  if (minClientSize.y != 0) minH = std::max(minH, std::max(0, Scaled(painter, this, minClientSize.y, true) - extraH));
  bool contributed = false;
  if (measuredByLayouts && clientControl_ && clientControl_->visible_) {
    ZControl* k = clientControl_;
    ZPoint content{minW, minH};
    ZPoint candidate;
    if (k->plastic) {
      ZPoint heightFirst = PlasticCandidate(painter, k, content, true);
      ZPoint widthFirst = PlasticCandidate(painter, k, content, false);
      // Takes the candidate that grows less beyond the content; on a tie, the one that starts from
      // the given width.
      candidate = Waste(heightFirst, content) < Waste(widthFirst, content) ? heightFirst : widthFirst;
    } else {
      ZPoint km = k->IsCollapsed() ? k->collapse.collapsedSize : k->placement.minimalSize;
      candidate = {std::max(minW, km.x), std::max(minH, km.y)};
    }
    minW = candidate.x + 2 * k->placement.effectiveBorder.x;
    minH = candidate.y + 2 * k->placement.effectiveBorder.y;
    contributed = true;
  }
  // Free children count by their far edge, position plus size. Managed ones were already counted
  // by their layout, and overlays may lie anywhere without making the parent grow.
  if (sizeToChildren)
    for (ZControl* child : children_) {
      if (!child->visible_ || child->flags.managedByParent || child->flags.overlayControl) continue;
      ZPoint cs = child->EffectiveSize();
      minW = std::max(minW, child->placement.position.x + cs.x);
      minH = std::max(minH, child->placement.position.y + cs.y);
      contributed = true;
    }
  bool bothExtra = false;
  if (plasticAdaptSize) {
    FindPlasticSize(minW, minH);
  } else {
    int32_t ex = 0, ey = 0;
    GetExtraBorders(ex, ey);
    minW = std::max(minW, ex);
    minH = std::max(minH, ey);
    bothExtra = ex != 0 && ey != 0;
  }
  {
    int32_t cw = 0, ch = 0;
    GetContentSize(cw, ch);
    if (cw > 0 || ch > 0) {
      minW = std::max(minW, cw);
      minH = std::max(minH, ch);
      contributed = true;
    }
  }
  // With nothing inside, the gaps that set the edge controls off from the middle separate them
  // from nothing and are dropped: 86 consumed with a left gap of 6 leaves 80.
  if (!contributed && !bothExtra) {
    extraW -= sizes.gapLeft + sizes.gapRight;
    extraH -= sizes.gapTop + sizes.gapBottom;
  }
  // Held in 32 bits: a layout may report the largest extent there is.
  ZPoint outer{Saturated(int64_t{minW} + extraW), Saturated(int64_t{minH} + extraH)};
  if (painter) {
    ZPoint deco = painter->MinimalDecoration(this);
    outer = painter->OuterForClient(this, {std::max(outer.x, deco.x), std::max(outer.y, deco.y)});
  }
  if (painter && IsCollapsed()) {
    collapse.collapsedSize = painter->CollapsedSize(this);
    outer = {std::max(outer.x, collapse.collapsedSize.x), std::max(outer.y, collapse.collapsedSize.y)};
  }
  // Searches from the topmost child down and stops at the first visible one that passes input
  // through; the control becomes at least as large as that child's minimal size.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if ((*it)->visible_ && (*it)->flags.passThroughInput) {
      outer = {std::max(outer.x, (*it)->placement.minimalSize.x),
               std::max(outer.y, (*it)->placement.minimalSize.y)};
      break;
    }
  AdjustMinimalSize(outer);
  // The upper limits come last and so win over all that was measured: a computed width of 500 with
  // a maximum of 300 gives 300. The unlimited value is tested before scaling, which it must not go
  // through.
  if (maximalSize.x != kUnlimited) outer.x = std::min(outer.x, Scaled(painter, this, maximalSize.x, false));
  if (maximalSize.y != kUnlimited) outer.y = std::min(outer.y, Scaled(painter, this, maximalSize.y, true));
  if (autoMinimalWidth && !minimalSizeFixed) placement.minimalSize.x = outer.x;
  if (autoMinimalHeight && !minimalSizeFixed) placement.minimalSize.y = outer.y;
  if (ratioFollowsMinimalSize) layoutRatio = placement.minimalSize;
  FollowMinimalSize();
}

// An axis set to follow shrinks as well as grows; another one only grows. With width 300 and a
// minimal width of 200, following gives 200, otherwise 300 stays. A window that fits its fixed
// axes takes the minimal size on an axis that cannot be resized.
void ZControl::FollowMinimalSize() {
  if (!autoSize) return;
  // A window without a size yet (or one reset) opens at its opening size.
  const ZPoint size = IsWindow() && placement.size.x <= 0 && placement.size.y <= 0 ? OpeningSize() : placement.size;
  ZPoint s{widthFollowsMinimal ? placement.minimalSize.x : std::max(size.x, placement.minimalSize.x),
           heightFollowsMinimal ? placement.minimalSize.y : std::max(size.y, placement.minimalSize.y)};
  if (IsWindow() && !keepWindowSize && fitFixedAxes) {
    int32_t bits = GetResizability();
    if (!(bits & 1)) s.x = placement.minimalSize.x;
    if (!(bits & 2)) s.y = placement.minimalSize.y;
  }
  SetSize(s);
}

// Looks for a width whose height gives about the screen's proportion at equal area. From 100 x 400
// with target 1 the next width is sqrt(40000) = 200, for which the height is asked again. Four
// rounds are tried and the closest pair is kept, since heights may jump between widths. The result
// never falls below the width and height passed in.
void ZControl::FindPlasticSize(int32_t& width, int32_t& height) {
  plastic = true;
  auto heightFor = [&](int32_t w) {
    int32_t ex = 0, ey = 0;
    GetExtraBorders(ex, ey);
    return ComputePlasticSize(std::max(w, ex), false);
  };
  ZPoint screen = GetScreenSizeUnscaled();
  double target = screen.y > 0 ? double(std::min(screen.x, screen.y)) / screen.y * scale : 1.0;
  // Proportions are folded to 1 or above before they are compared, so 100 x 200 and 200 x 100 are
  // equally far from the target.
  auto distance = [&](ZPoint c) {
    double p = c.y > 0 ? double(c.x) / c.y : 1.0;
    double t = target;
    if (p < 1) p = 1 / p;
    if (t < 1) t = 1 / t;
    return std::abs(p - t);
  };
  ZPoint best{width, heightFor(width)};
  ZPoint earlier = best;
  ZPoint current = best;
  for (int32_t round = 0; round < 4; ++round) {
    // The width with the target proportion for the current pair's area.
    int32_t w = static_cast<int32_t>(std::lround(std::sqrt(double(current.x) * current.y * target)));
    int32_t h = heightFor(w);
    // The same answer again: try between the two widths before it.
    if (h == current.y && w != earlier.x) {
      w = (earlier.x + current.x) / 2;
      h = heightFor(w);
    }
    earlier = current;
    current = {w, h};
    if (distance(current) < distance(best)) best = current;
  }
  plastic = false;
  width = std::max(width, best.x);
  height = std::max(height, best.y);
}

ZPoint ZControl::GetScreenSizeUnscaled() const {
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws) return {0, 0};
  ZRect area = ws->GetWindowWorkArea(window_);
  double f = ws->GetScale(const_cast<ZControl*>(this));
  if (f <= 0) f = 1;
  return {static_cast<int32_t>(std::nearbyint(area.Width() / f)), static_cast<int32_t>(std::nearbyint(area.Height() / f))};
}

// The parent has to be placed already: origin and visible part are derived from its values.
// Rectangles are in the control's own coordinates, and origin is its position in the window. The
// client rectangle is fixed by the style first, then cut by the layouts, and what is left goes to
// the client control.
void ZControl::UpdatePlacement() {
  PrepareForLayout();
  ZStyleWindowPainter* painter = PainterOf(this);
  if (painter) painter->Placed(this);
  if (window_->windowPainter_) window_->windowPainter_->Placed(this);
  for (ZHeaderButton* b : headerButtons_) b->Update();
  placement.placed = true;
  ZPoint es = EffectiveSize();
  placement.outerRect = {0, 0, es.x - 1, es.y - 1};
  placement.clientRect = painter ? painter->ClientRectFor(this, placement.outerRect) : placement.outerRect;
  AdjustClientRect(placement.outerRect, placement.clientRect);
  // Kept before the layouts cut clientRect: managed children lie in the part the layouts take, so
  // they are clipped against this larger rectangle further down.
  placement.styleClientRect = placement.clientRect;
  if (!parent_) {
    placement.origin = {0, 0};
  } else {
    ZPoint at = PlacedPosition();
    placement.origin = {Saturated(int64_t{at.x} + parent_->placement.origin.x),
                        Saturated(int64_t{at.y} + parent_->placement.origin.y)};
  }
  if (painter)
    for (ZControl* child : children_)
      if (child->IsCollapsed()) child->collapse.collapsedSize = painter->CollapsedSize(child);
  // Each layout takes what the one before it left.
  ZRect rest = placement.clientRect;
  for (ZLayout* l : layouts_) {
    ZRect given = rest;
    l->ArrangeInRect(given, this, rest);
  }
  // Takes the overlap, so a layout can narrow the client rectangle but not widen it.
  placement.clientRect = {
      std::max(placement.clientRect.left, rest.left), std::max(placement.clientRect.top, rest.top),
      std::min(placement.clientRect.right, rest.right), std::min(placement.clientRect.bottom, rest.bottom)};
  if (clientControl_) clientControl_->PlaceClientControl(placement.clientRect);
  if (!parent_) {
    placement.visibleRect = placement.outerRect;
    return;
  }
  ZPoint at = PlacedPosition();
  // Held in 32 bits: a definition may place a control at the far end of the range.
  ZRect r = Intersect({at.x, at.y, Saturated(int64_t{at.x} + es.x - 1), Saturated(int64_t{at.y} + es.y - 1)},
                      parent_->placement.visibleRect);
  // An overlay control may lie over the parent's borders and caption.
  if (!flags.overlayControl)
    r = Intersect(r,
                  flags.managedByParent ? parent_->placement.styleClientRect : parent_->placement.clientRect);
  // Back to the control's own coordinates: a control 50 wide at 80 in a parent visible from 0 to
  // 99 shows 80 to 99, which becomes 0 to 19.
  placement.visibleRect = r.Moved(-at.x, -at.y);
}

// Gives the position relative to the parent's outer corner. Overlays use theirs as it stands,
// managed controls add the placement offset unless told to ignore it, and free ones also count
// from the client rectangle: position 10 with a client left of 5 gives 15.
ZPoint ZControl::PlacedPosition() const {
  if (!parent_ || flags.overlayControl) return placement.position;
  if (flags.managedByParent)
    return flags.ignorePlacementOffset
               ? placement.position
               : ZPoint{Saturated(int64_t{placement.position.x} + placement.placementOffset.x),
                        Saturated(int64_t{placement.position.y} + placement.placementOffset.y)};
  return {Saturated(int64_t{placement.position.x} + placement.placementOffset.x + parent_->placement.clientRect.left),
          Saturated(int64_t{placement.position.y} + placement.placementOffset.y + parent_->placement.clientRect.top)};
}

void ZControl::PlaceClientControl(const ZRect& rect) {
  ZPoint b = placement.effectiveBorder;
  // In 64 bits, held to 32 at the end: a definition may give any border.
  const int64_t left = rect.left, top = rect.top, width = int64_t{rect.right} - rect.left + 1,
                height = int64_t{rect.bottom} - rect.top + 1;
  // A cell narrower than its borders leaves nothing, never a negative extent.
  int32_t availW = Saturated(std::max<int64_t>(0, width - 2 * int64_t{b.x})),
          availH = Saturated(std::max<int64_t>(0, height - 2 * int64_t{b.y}));
  // Cross products avoid fractions. For 300 x 100 available and a minimal size of 40 x 20 they are
  // 300 * 20 = 6000 and 100 * 40 = 4000; the smaller one, divided by 20 and by 40, gives 200 x
  // 100.
  if (layoutSaveRatioX && layoutSaveRatioY && placement.minimalSize.x > 0 && placement.minimalSize.y > 0) {
    // The largest size with the minimal size's proportions, centred.
    int64_t byWidth = int64_t{availW} * placement.minimalSize.y,
            byHeight = int64_t{availH} * placement.minimalSize.x;
    int64_t p = std::min(byWidth, byHeight);
    ZPoint s{static_cast<int32_t>(p / placement.minimalSize.y),
             static_cast<int32_t>(p / placement.minimalSize.x)};
    placement.position = {Saturated(std::max(left + b.x, left + (width - s.x) / 2)),
                          Saturated(std::max(top + b.y, top + (height - s.y) / 2))};
    placement.size = s;
  } else if (layoutSaveRatioX != layoutSaveRatioY || layoutPlacement == 16 || placement.minimalSize.x <= 0 ||
             placement.minimalSize.y <= 0) {
    placement.position = {Saturated(left + b.x), Saturated(top + b.y)};
    placement.size = {availW, availH};
  } else {
    // A ratio other than 0 fills the axis between the borders; otherwise the size is kept and
    // placed. For length 200, border 5 and size 50 from 0, place 1 gives 5, place 2 gives 145 and
    // the rest 75. The two low bits of layoutPlacement choose for x, the next two for y.
    auto axis = [](int64_t start, int64_t length, int64_t border, int32_t ratio, int32_t keep, int32_t place,
                   int32_t& pos, int32_t& len) {
      if (ratio != 0) {
        pos = Saturated(start + border);
        len = Saturated(std::max<int64_t>(0, length - 2 * border));
      } else {
        len = keep;  // a collapsed control keeps its height the same way
        pos = Saturated(place == 1   ? start + border
                        : place == 2 ? start + length - border - keep
                                     : start + (length - keep) / 2);
      }
    };
    ZPoint es = EffectiveSize();
    // For a collapsed control the axis call writes its length into this local, so placement.size.y
    // keeps the height the control had before it collapsed.
    int32_t keepH = IsCollapsed() ? placement.size.y : es.y;
    axis(left, width, b.x, plastic ? 1 : layoutRatio.x, es.x, layoutPlacement & 3, placement.position.x,
         placement.size.x);
    if (IsCollapsed())
      axis(top, height, b.y, 0, es.y, (layoutPlacement >> 2) & 3, placement.position.y, keepH);
    else
      axis(top, height, b.y, plastic ? 1 : layoutRatio.y, es.y, (layoutPlacement >> 2) & 3, placement.position.y,
           placement.size.y);
  }
  ZPoint at = PlacedPosition();
  placement.origin = {Saturated(int64_t{at.x} + (parent_ ? parent_->placement.origin.x : 0)),
                      Saturated(int64_t{at.y} + (parent_ ? parent_->placement.origin.y : 0))};
}

// Places a control and then its visible children, and does nothing while the window is being
// measured. If the parent's rectangles and the control's own position and size are those of the
// last run, the whole branch may be skipped; a change deeper down is not missed, as MeasureChanged
// marks the ancestors.
void ZControl::UpdatePlacementTree() {
  if (!window_->placement.laidOut) return;
  ZControlPlacement::Inputs from;
  if (parent_) {
    const ZControlPlacement& p = parent_->placement;
    from = {placement.position, placement.size, placement.placementOffset, p.origin, p.visibleRect, p.clientRect,
            p.styleClientRect};
  }
  if (placement.keepsUnchangedPlacement && !placement.placementStale && from == placement.placedFrom) return;
  // Cleared before placing, so that a mark set during UpdatePlacement survives for the next run.
  placement.placementStale = false;
  placement.placedFrom = from;
  UpdatePlacement();
  for (ZControl* child : children_)
    if (child->visible_) child->UpdatePlacementTree();
}

// Calls that arrive while one runs return at once. laidOut is off while measuring, so SetSize
// merely stores, and on again before UpdatePlacementTree, which would otherwise return. If the
// painter changed meanwhile, the loop starts over and measures with the new one.
void ZControl::RelayoutWindow() {
  if (relayoutRunning_) return;
  for (;;) {
    placement.laidOut = false;
    relayoutRunning_ = true;
    ++placement.relayoutCount;
    if (!IsControlType(ZControlType::kNoBackground) && !IsControlType(ZControlType::kWindow) &&
        !IsControlType(ZControlType::kMenu))
      SetControlType(ZControlType::kWindow);
    ZStyleWindowPainter* painter = PainterOf(this);
    if (painter && IsCollapsed()) collapse.collapsedSize = painter->CollapsedSize(this);
    if (flags.autoSaveState && !relaidOut) {
      // Set before loading, so a relayout that the loaded state asks for does not load it again.
      relaidOut = true;
      LoadStateFileOnce();
    }
    BuildTraversalRing();
    if ((autoMinimalWidth || autoMinimalHeight) && !placement.minimalSizeValid) {
      // Sizes left from the last layout would count as wishes in the new measure and keep it from
      // getting smaller.
      ResetManagedSizes();
      ComputeMinimalSize();
      placement.minimalSizeValid = true;
      if (fitFixedAxes) {
        int32_t bits = GetResizability();
        resizableX = bits & 1;
        resizableY = (bits & 2) != 0;
      }
    }
    placement.laidOut = true;
    auto* ws = g_nativeWindowSystemSlot.Get();
    if (ws && !ws->HasNativeWindow(this)) ws = nullptr;
    if (ws && !(keepMaximized && !IsCollapsed() && resizableX && resizableY) && ws->IsWindowMaximized(this) &&
        (resizableX || resizableY)) {
      ws->ReleaseCapture(this);
      ws->RestoreWindow(this);
      frameHitArea = 0;
    }
    if (moveToScreenCenter && !stateLoaded && ws) {
      CenterOnOwnerScreen();
      moveToScreenCenter = false;
    }
    if (PainterOf(this) != painter) {
      // The style changed while measuring: measure again with the new one.
      relayoutRunning_ = false;
      placement.minimalSizeValid = false;
      continue;
    }
    UpdatePlacementTree();
    // Released before ApplyNativeWindowRect, which calls back here when fitting or rounding
    // changed the size.
    relayoutRunning_ = false;
    Invalidate();
    if (ws) ApplyNativeWindowRect();
    return;
  }
}

namespace {

// Shifted back into the area (right and bottom first), then cut at its far edges.
ZRect FitInto(ZRect r, const ZRect& area) {
  auto shift = [&](int32_t dx, int32_t dy) { r = r.Moved(dx, dy); };
  // In an area of 0 to 999, 200 to 1399 moves to -200 to 999, then to 0 to 1199, and is cut to 0
  // to 999. Testing left after right is what puts an oversized window at the left edge.
  if (r.right > area.right) shift(area.right - r.right, 0);
  if (r.left < area.left) shift(area.left - r.left, 0);
  if (r.bottom > area.bottom) shift(0, area.bottom - r.bottom);
  if (r.top < area.top) shift(0, area.top - r.top);
  r.right = std::min(r.right, area.right);
  r.bottom = std::min(r.bottom, area.bottom);
  return r;
}

}  // namespace

void ZControl::ApplyNativeWindowRect() {
  // The native window's own size notifications arrive while it is being moved.
  int32_t free = 0;
  if (!applyGuard_.compare_exchange_strong(free, 1)) return;
  struct Release {
    std::atomic<int32_t>& guard;
    ~Release() { guard.store(0); }
  } release{applyGuard_};
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !ws->HasNativeWindow(this)) return;
  ZPoint start = placement.size;
  ZRect r{placement.position.x, placement.position.y, placement.position.x + placement.size.x - 1,
          placement.position.y + placement.size.y - 1};
  // The monitor the window goes to, not the one it leaves.
  ZRect area = r.IsEmpty() ? ws->GetWindowWorkArea(this) : ws->GetWorkAreaOf(r);
  bool tooLarge = !area.IsEmpty() && (r.Width() > area.Width() || r.Height() > area.Height());
  // With frameHitArea set and the top left not anchored, a size beyond the area is recorded as
  // allowed and the fit below is skipped. SetSize withdraws that for a window with a native one.
  if (frameHitArea && !anchoredTopLeft) oversizeAllowed = tooLarge;
  // Larger than its monitor's work area, a window is held to that one monitor: spread
  // over two, it would stand across their seam.
  if (tooLarge && !g_guiGlobals.allowWindowsBeyondScreen && !oversizeAllowed) r = FitInto(r, area);
  ZPoint s{RoundUpToStep(r.Width(), g_guiGlobals.sizeStep), RoundUpToStep(r.Height(), g_guiGlobals.sizeStep)};
  placement.position = {r.left, r.top};
  placement.size = s;
  ws->SetNativeRect(this, {r.left, r.top, r.left + s.x - 1, r.top + s.y - 1});
  OnResized(start, s);
  if (!(s == start) && window_->placement.laidOut) {
    // RelayoutWindow ends in this function again, and that call must get through the guard. It
    // stops there because the fitted and rounded size then no longer changes.
    applyGuard_.store(0);
    if (IsWindow()) {
      RelayoutWindow();
    } else if (visible_) {
      Invalidate();
      UpdatePlacementTree();
    }
  }
}

// A window with a native one is held to its work area unless windows may exceed the screen; an
// empty area sets no limit. A managed control's new size concerns its siblings too, so placing
// starts at the parent.
void ZControl::SetSize(ZPoint newSize) {
  if (newSize == placement.size) return;
  if (IsWindow()) {
    if (auto* ws = g_nativeWindowSystemSlot.Get(); ws && ws->HasNativeWindow(this)) {
      oversizeAllowed = false;
      ZRect area = ws->GetWindowWorkArea(this);
      if (!area.IsEmpty() && !g_guiGlobals.allowWindowsBeyondScreen)
        newSize = {std::min(newSize.x, area.Width()), std::min(newSize.y, area.Height())};
    }
    placement.size = newSize;
    if (placement.laidOut) RelayoutWindow();
    return;
  }
  placement.size = newSize;
  if (window_->placement.laidOut) {
    if (flags.managedByParent && parent_) {
      parent_->UpdatePlacementTree();
      parent_->Invalidate();
    } else {
      Invalidate();
    }
  }
}

void ZControl::ResetManagedSizes() {
  if (flags.managedByParent && autoSize) placement.size = {0, 0};
  // A control that will be placed as it was does not place its descendants again:
  // sizes taken from them here would stay taken.
  if (placement.keepsUnchangedPlacement && !placement.placementStale) return;
  for (ZControl* child : children_) child->ResetManagedSizes();
}

// Before the first layout this merely measures. Later a window is measured and placed at once,
// while a control places its own branch and leaves the window marked, so that its next relayout
// measures.
void ZControl::RequestRelayout() {
  if (autoSize) placement.size = {0, 0};
  if (!window_->placement.laidOut) {
    ComputeMinimalSize();
    return;
  }
  placement.minimalSizeValid = false;
  if (IsWindow()) {
    RelayoutWindow();
  } else if (visible_) {
    window_->placement.minimalSizeValid = false;
    Invalidate();
    UpdatePlacementTree();
  }
}

// A width or height below 1 asks for the default size. The minimal size is a floor on each axis:
// 150 x 300 with a minimum of 200 x 100 gives 200 x 300.
void ZControl::ResizeTo(ZPoint newSize) {
  if (newSize.x < 1 || newSize.y < 1) newSize = IsWindow() ? OpeningSize() : placement.minimalSize;
  if (newSize == placement.size || IsCollapsed()) return;
  bool wasLaidOut = window_->placement.laidOut;
  window_->placement.laidOut = false;
  placement.size = {std::max(newSize.x, placement.minimalSize.x),
                    std::max(newSize.y, placement.minimalSize.y)};
  window_->placement.laidOut = wasLaidOut;
  if (!wasLaidOut) return;
  if (IsWindow()) {
    RelayoutWindow();
  } else if (visible_) {
    Invalidate();
    UpdatePlacementTree();
  }
}

// The position is set before ResizeTo, whose relayout may already move the native window. The last
// call is needed for a plain move, since ResizeTo returns early when the size stays the same.
void ZControl::SetRect(const ZRect& rect) {
  placement.position = {rect.left, rect.top};
  ResizeTo({rect.Width(), rect.Height()});
  ApplyNativeWindowRect();
}

// laidOut is off while measuring so that size changes on the way place nothing, and is restored
// afterwards. With `grow` no axis ends smaller than before: 300 x 200 measured anew as 250 x 240
// becomes 300 x 240.
void ZControl::UpdateMinimalSize(bool grow) {
  ZPoint before = EffectiveSize();
  if (autoSize) placement.size = {0, 0};
  placement.minimalSizeValid = false;
  bool wasLaidOut = window_->placement.laidOut;
  window_->placement.laidOut = false;
  ComputeMinimalSize();
  window_->placement.laidOut = wasLaidOut;
  if (grow) {
    ZPoint now = EffectiveSize();
    SetSize({std::max(before.x, now.x), std::max(before.y, now.y)});
  }
}

// A control measured as plastic has to override this: both PlasticCandidate and FindPlasticSize
// call it, and the base version throws.
int32_t ZControl::ComputePlasticSize(int32_t value, bool vertical) {
  (void)value, (void)vertical;
  throw ZException("ZControl::ComputePlasticSize", "Service \"compute plastic control size\" is not implemented.", 1);
}

void ZControl::CenterOnOwnerScreen() {
  ZControl* win = window_;
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !ws->HasNativeWindow(win)) return;
  ZControl* owner = win->ownerWindow_;
  // An owner not on the screen (the main window before it opens) places nothing.
  if (owner && (!ws->HasNativeWindow(owner) || !ws->IsNativeWindowVisible(owner))) owner = nullptr;
  // Without an owner, the monitor the user works on: the pointer's (the primary one's
  // when the pointer is on none).
  const ZPoint pointer = owner ? ZPoint{} : ws->GetCursorScreenPosition();
  ZRect area = owner ? ws->GetWindowWorkArea(owner) : ws->GetWorkAreaOf({pointer.x, pointer.y, pointer.x, pointer.y});
  if (area.IsEmpty()) area = ws->GetWorkAreaAt(nullptr);
  if (area.IsEmpty()) return;
  // A dialog stands over the window it belongs to, as desktops place them; a
  // hidden owner leaves the screen's centre.
  ZRect around = area;
  if (owner && ws->IsNativeWindowVisible(owner)) {
    const ZRect frame = ws->GetWindowFrameRect(owner);
    if (!frame.IsEmpty()) around = frame;
  }
  const ZPoint es = win->EffectiveSize();
  const int64_t x = int64_t(around.left) + (int64_t(around.Width()) - es.x) / 2;
  const int64_t y = int64_t(around.top) + (int64_t(around.Height()) - es.y) / 2;
  // Kept inside the owner's work area, its top left corner first.
  const auto inside = [](int64_t v, int64_t lo, int64_t size, int64_t extent) {
    return int32_t(std::max(lo, std::min(v, lo + size - extent)));
  };
  win->placement.position = {inside(x, area.left, area.Width(), es.x), inside(y, area.top, area.Height(), es.y)};
  ws->MoveWindow(win, win->placement.position);
}

// Acts on the whole window, whichever control it is called on. The old painter is fetched before
// style_ changes; if both styles give the same painter, the placement still holds and no relayout
// is needed.
void ZControl::SetStyle(ZStyle* style) {
  ZControl* win = window_;
  ZStyleWindowPainter* before = PainterOf(win);
  ZStyleWindowPainter* after = style ? style->GetWindowPainter(win) : nullptr;
  win->style_ = style;
  if (before == after) return;
  win->ForgetPlacement();
  win->RequestRelayout();
}

void ZControl::InheritStyle(ZControl* other) {
  if (!other || other->Style() == Style()) return;
  SetStyle(other->Style());
}

// Hover and focus are dropped for the whole window first. The size is scaled and truncated (101
// from scale 1 to 1.5 gives 151), and an old scale of 0 or less leaves it as it is. The position
// comes from the native frame when there is one, so the relayout does not put back an older stored
// position.
void ZControl::Rescale(double oldScale, double newScale) {
  ZControl* win = window_;
  EndHover();
  win->focusedControl_ = nullptr;
  win->focusedChild_ = nullptr;
  win->hoveredChild_ = nullptr;
  ForgetPlacement();
  MeasureChanged();
  ZPoint before = EffectiveSize();
  double f = oldScale > 0 ? newScale / oldScale : 1.0;
  ZPoint scaled{static_cast<int32_t>(before.x * f), static_cast<int32_t>(before.y * f)};
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (ws && IsWindow() && ws->HasNativeWindow(this)) {
    ZRect frame = ws->GetWindowFrameRect(this);
    if (!frame.IsEmpty()) placement.position = {frame.left, frame.top};
  }
  placement.size = scaled;
  placement.minimalSizeValid = false;
  if (IsWindow()) {
    RelayoutWindow();
  } else if (win->placement.laidOut) {
    Invalidate();
    UpdatePlacementTree();
  }
  OnResized(before, EffectiveSize());
}

// Centring is switched off, or the relayout below would move the window away again. The size is
// measured first because the position depends on it, and marked valid to spare a second measure.
void ZControl::PlaceNear(ZControl* anchor, bool below) {
  moveToScreenCenter = false;
  saveWindowPos = false;
  ComputeMinimalSize();
  placement.minimalSizeValid = true;
  auto* ws = g_nativeWindowSystemSlot.Get();
  ZRect area;
  ZPoint anchorScreen{0, 0};
  if (ws && anchor && ws->HasNativeWindow(anchor->window_)) {
    area = ws->GetWindowWorkArea(anchor->window_);
    ws->GetClientOrigin(anchor->window_, anchorScreen);
  } else if (ws) {
    area = ws->GetWorkAreaAt(nullptr);
  }
  ZPoint es = EffectiveSize();
  ZPoint at{0, 0};
  if (anchor) {
    ZPoint as = anchor->EffectiveSize();
    // Centred on the anchor's width: an anchor at screen column 510, 80 wide, and a window 200
    // wide give 510 + 40 - 100 = 450.
    at = {anchorScreen.x + anchor->placement.origin.x + as.x / 2 - es.x / 2,
          anchorScreen.y + anchor->placement.origin.y + (below ? as.y : 0)};
  }
  ZRect r{at.x, at.y, at.x + es.x - 1, at.y + es.y - 1};
  if (!area.IsEmpty()) {
    // Left and top are corrected last, so an oversized window keeps its top left corner in the
    // area; the overlap then cuts the rest, and ResizeTo gets the cut size.
    if (r.right > area.right) r = r.Moved(area.right - r.right, 0);
    if (r.bottom > area.bottom) r = r.Moved(0, area.bottom - r.bottom);
    if (r.left < area.left) r = r.Moved(area.left - r.left, 0);
    if (r.top < area.top) r = r.Moved(0, area.top - r.top);
    r = Intersect(r, area);
  }
  placement.position = {r.left, r.top};
  ResizeTo({r.Width(), r.Height()});
  ApplyNativeWindowRect();
}
