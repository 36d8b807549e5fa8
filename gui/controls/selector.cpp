/*
 * Shows a row or grid of items of which one is selected, and keeps that choice in step with an
 * optional value that has discrete steps. The selected index lives behind a pointer, so the caller
 * can supply the variable that holds it. StoreStep is where a selection is clamped, written to the
 * value and shown, and the change event is posted separately, so updates coming from the value or
 * from saved state stay silent. Painting and mouse handling both work from the rectangles that
 * PlaceItems computes, so it has to run after the items or the size change.
 */
#include "gui/controls/selector.h"

#include <algorithm>
#include <cmath>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/window/style.h"

namespace {


// Null while the control has no window or no style; the callers then use fixed fallbacks.
ZStyleWindowPainter* PainterOf(ZControl* c) {
  if (!c->Window() || !c->Style()) return nullptr;
  return c->Style()->GetWindowPainter(c->Window());
}

// Edges are inclusive on all four sides, matching the rectangles made by PlaceItems.
bool Within(ZPoint p, const ZRect& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace

// Moves the brightest channel by h, down for a bright colour and up for a dark one, and scales the
// others by the same ratio so that the hue stays. With h = 40, (200, 100, 50) becomes (160, 80,
// 40) and (100, 50, 0) becomes (140, 70, 0). Alpha is left alone.
ZColor SelectorContrastColour(ZColor colour, int32_t h) {
  const int32_t m = std::max({colour.R(), colour.G(), colour.B()});
  const int32_t top = m >= 128 ? std::max(m - h, 0) : std::min(m + h, 255);
  // Black has no ratio to scale by, and m would be a zero divisor below, so it turns into a grey
  // of brightness h.
  if (m == 0) {
    colour.SetR(uint8_t(top)), colour.SetG(uint8_t(top)), colour.SetB(uint8_t(top));
    return colour;
  }
  colour.SetR(uint8_t(colour.R() * top / m));
  colour.SetG(uint8_t(colour.G() * top / m));
  colour.SetB(uint8_t(colour.B() * top / m));
  return colour;
}

ZSelector::ZSelector(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue, bool fill)
    : ZValueControl(parent, id, value, ownsValue) {
  SetControlType(ZControlType::kSelector);
  flags.hoverHighlight = true;
  if (fill && value) SetItemsFromValue(value);
}

ZSelector::~ZSelector() { ReleaseItems(); }

void ZSelector::ReleaseItems() {
  items_.clear();
  // The hovered index refers to an item that is gone now.
  hovered_ = -1;
}

// An index out of range is ignored. Later items move down by one, so the hover is dropped until
// the mouse moves again, and the rest are spread over the freed space.
void ZSelector::RemoveItemAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(items_.size())) return;
  items_.erase(items_.begin() + index);
  hovered_ = -1;
  PlaceItems();
  Invalidate();
}

// Takes 64 bits so that a wide number is limited before it is narrowed. With five items 9 becomes
// 4 and -3 becomes 0; with none the result is 0.
int32_t ZSelector::Clamped(int64_t index) const {
  if (items_.empty() || index < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(index, static_cast<int64_t>(items_.size()) - 1));
}

// Turns the value's position from 0 to 1 into a step: with five steps 0.6 gives 2.4 and so step 2.
// A position that is not finite counts as 0, and the limits are applied before the cast, because
// converting a double that does not fit an int is undefined.
int32_t ZSelector::StepOfValue(ZParamValue& value) {
  const int32_t steps = value.GetStepCount();
  if (steps < 2) return 0;
  const double p = value.GetPosition();
  const double r = std::round(std::isfinite(p) ? p * (steps - 1) : 0.0);
  return r <= 0 ? 0 : r >= steps - 1 ? steps - 1 : static_cast<int32_t>(r);
}

// The item has no place yet; it gets its rectangle when PlaceItems next runs.
void ZSelector::AddItem(const ZContentRef& content) {
  Item item;
  item.content = content;
  ZContent& c = item.content.MakeWritable();
  c.definitionAlignment = 0;
  items_.push_back(item);
}

// Rebuilds the items, one for each step, and takes the selection from the value. It sets the index
// directly and not through StoreStep, so nothing is written back to the value just read.
void ZSelector::SetItemsFromValue(ZParamValue* value) {
  ReleaseItems();
  *selected_ = 0;
  if (!value) return;
  const int32_t steps = value->GetStepCount();
  for (int32_t j = 0; j < steps; ++j) AddItem(value->GetStepContent(j));
  *selected_ = StepOfValue(*value);
}

// Clamps the index, passes it to the value if there is one, and shows it. It posts no event, which
// is left to callers that act for the user.
void ZSelector::StoreStep(int32_t index) {
  *selected_ = Clamped(index);
  if (Value() && !items_.empty()) Value()->SetStep(*selected_);
  PlaceItems();
  Invalidate();
}

// The event goes into the main queue, so handlers do not run inside the call that changed the
// selection.
void ZSelector::PostChange() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

// With bound given, the caller's variable becomes the storage of the selection, so it must live as
// long as it stays bound; index is ignored, and the variable's content is clamped and written
// back. Passing the same variable or the same index again returns without an event.
void ZSelector::SetSelectedIndex(int32_t* bound, int32_t index, bool notify) {
  if (bound) {
    if (bound == selected_) return;
    selected_ = bound;
  } else {
    if (*selected_ == index) return;
    *selected_ = index;
  }
  StoreStep(*selected_);
  if (notify) PostChange();
}

void ZSelector::SetValue(ZParamValue* value, bool owns) {
  // The old items were made from the old value, so they go before the base class replaces it.
  ReleaseItems();
  ZValueControl::SetValue(value, owns);
  if (value) SetItemsFromValue(value);
  PlaceItems();
  Invalidate();
}

// Called to catch up with a value that changed elsewhere. The selection follows without a change
// event.
void ZSelector::Actualise() {
  Invalidate();
  UpdateValueText();
  if (!Value()) return;
  const int32_t step = StepOfValue(*Value());
  if (step != *selected_) StoreStep(step);
}

void ZSelector::ReadAttributes(ZDataItem& node) {
  ZContentControl::ReadAttributes(node);
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next()) {
    // Sub-items named "item", in any case, become items in the order of the node, added to those
    // already there. Others are skipped.
    if (!sub->Name().EqualsNoCase(ZString("item"))) continue;
    ZContentRef content;
    ZContentRef::FromText(content, sub->Value().AsString(), 24);
    AddItem(content);
  }
}

// The largest content in each direction, plus the spacing, sets one cell size for all items. An
// empty selector still asks for a square of 16 units, so that it does not vanish.
void ZSelector::GetContentSize(int32_t& width, int32_t& height) {
  if (items_.empty()) {
    ZStyleWindowPainter* painter = PainterOf(this);
    width = height = painter ? painter->ScaleValue(this, 16, false) : 16;
    return;
  }
  int32_t cellW = 0, cellH = 0;
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, MakeStyleContext());
  for (const Item& item : items_) {
    const ZPoint s = ::GetContentSize(item.content, drawer);
    cellW = std::max(cellW, s.x);
    cellH = std::max(cellH, s.y);
  }
  cellW += itemSpacing;
  cellH += itemSpacing;
  const int32_t n = static_cast<int32_t>(items_.size());
  if (gridMode) {
    const int32_t g = Columns();
    width = g * cellW;
    // Rounds the number of rows up: seven items in three columns give (3 + 7 - 1) / 3 = 3 rows.
    height = cellH * ((g + n - 1) / g);
  } else {
    width = n * cellW;
    height = cellH;
  }
}

int32_t ZSelector::GetResizability() { return gridMode ? 3 : ZValueControl::GetResizability(); }

void ZSelector::PlaceItems() {
  const int32_t n = static_cast<int32_t>(items_.size());
  // An empty selector places nothing; a row holds at least one item.
  if (n == 0) return;
  const int64_t left = 0, top = 0;
  const int64_t W = placement.size.x, H = placement.size.y;
  const int64_t g = gridMode ? Columns() : n;
  const int64_t rows = (n + g - 1) / g;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t c = i % g, k = i / g;
    ZRect& r = items_[i].rect;
    // An item ends one pixel before the place where the next begins, both from the same formula,
    // so rounding leaves neither gaps nor overlaps. A width of 100 with three items gives 0 to 32,
    // 33 to 65 and 66 to 99. The products are 64 bits wide so that they cannot overflow.
    r.left = static_cast<int32_t>(left + W * c / g);
    r.right = static_cast<int32_t>(left - 1 + W * (c + 1) / g);
    r.top = static_cast<int32_t>(top + H * k / rows);
    r.bottom = static_cast<int32_t>(top - 1 + H * (k + 1) / rows);
  }
}

void ZSelector::UpdatePlacement() {
  ZValueControl::UpdatePlacement();
  PlaceItems();
}

void ZSelector::PaintContent(ZDrawer& drawer) {
  ZStyleWindowPainter* painter = PainterOf(this);
  ZColor selection;
  if (painter) painter->GetSelectorColor(selection, this, GetPaintState());
  // With a metric of 0, or no painter, the selection is a flat fill; otherwise it is a gradient to
  // the contrast colour and back.
  const int32_t h = painter ? painter->GetMetric(34) : 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    const ZRect& r = item.rect;
    if (r.IsEmpty()) continue;
    if (static_cast<int32_t>(i) == *selected_) {
      if (h != 0) {
        const ZColor contrast = SelectorContrastColour(selection, h);
        // The lower half takes the odd row: from 0 to 20 the halves are 0 to 9 and 10 to 20.
        const int32_t middle = r.top + (r.bottom - r.top + 1) / 2;
        drawer.FillRectangleGradient({r.left, r.top, r.right, middle - 1}, selection, contrast, 0, zmode::kAlphaBlend);
        drawer.FillRectangleGradient({r.left, middle, r.right, r.bottom}, contrast, selection, 0, zmode::kAlphaBlend);
      } else {
        drawer.FillRectangle(r, selection, zmode::kAlphaBlend);
      }
    } else if (static_cast<int32_t>(i) == hovered_) {
      ZColor hover = selection;
      // Hovering uses the selection colour at about an eighth of its strength: alpha 255 becomes
      // 256 * 30 / 256 = 30.
      hover.SetA(uint8_t(((hover.A() + 1) * 30) >> 8));
      drawer.FillRectangle(r, hover, zmode::kAlphaBlend);
    }
    // Drawn last, so the content lies on top of the highlight.
    if (item.content.Get()) ::PaintContent(item.content, drawer, r, -1, 255);
  }
}

int32_t ZSelector::ItemAt(ZPoint p) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i].rect.IsEmpty() && Within(p, items_[i].rect)) return static_cast<int32_t>(i);
  return -1;
}

int32_t ZSelector::OnEvent(ZInputEvent& r) {
  // Events carry window coordinates, while the item rectangles start at the control's own corner.
  const ZPoint p{r.x - placement.origin.x, r.y - placement.origin.y};
  auto hover = [&] {
    const int32_t at = ItemAt(p);
    if (at != hovered_) {
      hovered_ = at;
      Invalidate();
    }
  };
  switch (r.type) {
    case zinput::kLeftDown:
      if (Within(p, {0, 0, placement.size.x - 1, placement.size.y - 1})) {
        if (const int32_t at = ItemAt(p); at >= 0) SelectIndex(at, true);
      }
      hover();
      return 1;
    case zinput::kMouseMove:
      hover();
      return 1;
    case zinput::kRightUp:
      // The call may have changed the value, so its step is read again and the selection follows,
      // this time with a change event.
      if (ResetOrShowMenu(&r) && Value()) {
        const int32_t step = StepOfValue(*Value());
        if (step != *selected_) SelectIndex(step, true);
      }
      return 1;
    case zinput::kMouseLeave:
      if (hovered_ >= 0) {
        hovered_ = -1;
        Invalidate();
      }
      // The base class sees the leave too, but it is reported as handled whatever the base
      // returns.
      return ZValueControl::OnEvent(r) | 1;
    case zinput::kKeyDown:
      // The selection stops at either end and does not wrap, yet the key counts as used there as
      // well. Its release is taken below in the same way.
      if (r.key == zkey::kRight) {
        if (*selected_ + 1 < static_cast<int32_t>(items_.size())) SelectIndex(*selected_ + 1, true);
        return 1;
      }
      if (r.key == zkey::kLeft) {
        if (*selected_ > 0) SelectIndex(*selected_ - 1, true);
        return 1;
      }
      return ZValueControl::OnEvent(r);
    case zinput::kKeyUp:
      if (r.key == zkey::kRight || r.key == zkey::kLeft) return 1;
      return ZValueControl::OnEvent(r);
    default:
      return ZValueControl::OnEvent(r);
  }
}

bool ZSelector::SaveState(ZDataItem& item) {
  const bool base = ZControl::SaveState(item);
  item.SetAttribute(ZHashedKey("selected"), ZVariant(int32_t(*selected_)));
  (void)base;
  // An attribute has been written in any case, so the result of the base class does not matter.
  return true;
}

void ZSelector::LoadState(ZDataItem& item) {
  static const ZHashedKey kSelected("selected");
  if (!item.HasAttribute(kSelected)) {
    ZValueControl::LoadState(item);
    return;
  }
  // Read before the base class loads, as the cached attribute belongs to the lookup just made and
  // another lookup in the same node could replace it.
  const int64_t wanted = item.GetCachedAttribute().AsInt64();
  ZControl::LoadState(item);
  // The saved index may come from a longer list: 99 with five items selects the last one.
  // Restoring writes the step to the value but posts no event.
  const int32_t index = Clamped(wanted);
  if (index != *selected_) StoreStep(index);
}
