/*
 * Shows the items of a list model as rows of equal height in one or more columns, scrolls them,
 * and turns mouse and keyboard input into selection, check and row-moving changes. Refresh fits
 * the current index to the model, measures the rows, settles the columns and sets the scroll bar.
 * Hit testing, item rectangles and painting work from the row height, column width and bar
 * position it leaves behind, so they are only right after it has run. Input passes from OnEvent to
 * the mouse or key handlers, and selecting meets in SelectByInput. The current index is reached
 * through a pointer that may lead to a variable outside the list.
 */
#include "gui/lists/list_box.h"

#include <algorithm>
#include <climits>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"
#include "gui/controls/scroll_bar.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/content/definition_numbers.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

namespace {


// Stops at the 32-bit limits instead of wrapping: a row edge at 3000000000 becomes 2147483647, so
// a far-off row stays far off and doesn't turn negative.
int32_t Held32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Edges are inclusive. Rectangles that don't meet give right below left or bottom below top, as
// 0..9 and 20..29 give left 20 and right 9; callers test the result with IsEmpty.
ZRect Intersection(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The right and bottom edges count as inside, matching rectangles built as left + width - 1. The
// {0, 0, -1, -1} returned for a missing check box holds no point, so it can't be hit.
bool Inside(const ZRect& r, ZPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace

// --- ZListBase ----------------------------------------------------------------------

ZListBase::ZListBase(ZControl* parent, const ZString& id) : ZControl(parent, id) {
  SetControlType(kListBoxType);
  scrollBar_ = new ZScrollBar(this, ZString("VScrollBar"), 0, 0, 100, 0, 10);
  auto* side = new ZSideLayout(this, ZSideLayout::kRight);
  side->AddControlAndResetPlacement(scrollBar_);
}

ZListBase::~ZListBase() = default;

void ZListBase::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("itemchecks"))) SetShowChecks(v->AsBool());
  // A height of 0 makes MeasureRows ask the items for their heights; another value is one fixed
  // height for the rows.
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("itemheight"))) itemHeight = HeldDefinitionNumber(v->AsInt64());
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("minvisiblerows")))
    minVisibleRows = HeldDefinitionNumber(v->AsInt64());
}

void ZListBase::SetShowChecks(bool on) {
  listBaseFlags = on ? listBaseFlags | kItemChecks : listBaseFlags & ~kItemChecks;
}

// Gives a drawer on a private bitmap, so text can be measured outside painting. It is kept until
// the style or state changes; while measureHeld_ is set, even that check is skipped.
ZDrawer& ZListBase::MeasuringDrawer() {
  if (measureHeld_ && measureDrawer_) return *measureDrawer_;
  const ZStyleContext context = MakeStyleContext();
  // A drawer made under another style (or state) would answer with that one's fonts.
  if (!measureDrawer_ || context.style != measureStyle_ || context.state != measureState_) {
    // The old drawer goes first because it draws on the bitmap that the next line replaces.
    measureDrawer_.reset();
    measureTarget_ = std::make_unique<ZBitmap>();
    measureDrawer_ = std::make_unique<ZDrawerToZBitmap>(*measureTarget_, context);
    measureStyle_ = context.style;
    measureState_ = context.state;
  }
  return *measureDrawer_;
}

void ZListBase::PostSelectionChanged() {
  ZEventArgs24 a{nullptr, this, 0};
  selectionChanged.Post(&g_mainEventQueue, a);
}

ZRect ZListBase::ClientArea() const { return placement.clientRect; }

// The drawer refers to the bitmap, so it is destroyed before it.
void ZListBase::ResetMeasuringDrawer() {
  measureDrawer_.reset();
  measureTarget_.reset();
}

// --- ZListBox: model and selection ----------------------------------------------------

ZListBox::ZListBox(ZControl* parent, const ZString& id) : ZListBase(parent, id) {
  scrollBar_->changeEvent.Connect(this, &ZListBox::OnScrolled);
}

ZListBox::~ZListBox() {
  if ((listFlags & kOwnsModel) && model_) delete model_;
  model_ = nullptr;
}

// A repaint is enough: the row positions are worked out from the bar's position each time they are
// needed.
void ZListBox::OnScrolled(ZEventArgs24*) { Invalidate(); }

// Deletes the previous model only if the list owned it and it is a different one, so passing the
// same pointer again just changes the ownership. The current index isn't touched here; Refresh
// brings it into range.
void ZListBox::SetModel(ZListModel* model, bool owns) {
  if (model_ != model && (listFlags & kOwnsModel) && model_) delete model_;
  model_ = model;
  listFlags = owns ? listFlags | kOwnsModel : listFlags & ~kOwnsModel;
}

int32_t ZListBox::GetCount() const { return model_ ? model_->GetCount() : 0; }

ZListItemBase* ZListBox::GetItem(int32_t index) const {
  return IsValidIndex(index) ? model_->GetItem(index) : nullptr;
}

uint8_t ZListBox::GetItemState(int32_t index) const {
  ZListItemBase* item = GetItem(index);
  return item ? item->GetState() : ZListItemBase::kEnabled;
}

// With a reference, the list starts to use that outside variable as its current index; without
// one, it writes the index through the pointer it already has. Returns false, with no event and no
// scrolling, when the index is invalid or nothing changes. A bound variable must live until the
// binding is released or replaced.
bool ZListBox::SetCurrent(int32_t index, int32_t* reference, bool notify) {
  if (!model_ || !IsValidIndex(index)) return false;
  bool changed = false;
  // Binding to another variable counts as a change even if both hold the same index, so an event
  // is posted for it when notify is set.
  if (reference && reference != current_) {
    current_ = reference;
    changed = true;
  } else if (!reference && *current_ != index) {
    *current_ = index;
    changed = true;
  }
  if (!changed) return false;
  // The next Shift range starts from here. SelectByInput puts the old anchor back when it is
  // extending a range.
  anchor_ = *current_;
  Invalidate();
  ScrollToItem(*current_);
  if (notify) PostSelectionChanged();
  return true;
}

void ZListBox::SetSelected(int32_t index, bool notify) { SetCurrent(index, nullptr, notify); }

// Nothing is bound if there is no model yet or the outside value isn't a valid index, so the model
// and its items must come first.
void ZListBox::BindSelected(int32_t* outside, bool notify) {
  if (outside) SetCurrent(*outside, outside, notify);
}

// Copies the value before the pointer moves back, so the selection stays the same and the outside
// variable is no longer read or written.
void ZListBox::ReleaseSelectedBinding() {
  if (current_ == &ownCurrent_) return;
  ownCurrent_ = *current_;
  current_ = &ownCurrent_;
}

// Without a model the count is 0 and the loop never runs. Callers have to repaint and report the
// change themselves.
void ZListBox::ClearAllSelected() {
  for (int32_t i = 0, n = GetCount(); i < n; ++i) model_->GetItem(i)->SetSelected(false);
}

void ZListBox::SelectOnly(int32_t index, bool notify) {
  if (!IsMultiSelect()) return SetSelected(index, notify);
  if (!IsValidIndex(index)) return;
  // Silent, because the one event for the whole change is posted at the end.
  SetSelected(index, false);
  ClearAllSelected();
  Invalidate();
  model_->GetItem(index)->SetSelected(true);
  if (notify) PostSelectionChanged();
}

void ZListBox::SetItemSelected(int32_t index, bool selected, bool notify) {
  if (!IsMultiSelect() || !IsValidIndex(index)) return;
  ZListItemBase* item = model_->GetItem(index);
  if (item->GetSelected() == selected) return;
  item->SetSelected(selected);
  InvalidateItem(index);
  if (notify) PostSelectionChanged();
}

// The event is posted even if the items already had that state.
void ZListBox::SelectAll(bool selected, bool notify) {
  if (!IsMultiSelect() || !model_) return;
  for (int32_t i = 0, n = GetCount(); i < n; ++i) model_->GetItem(i)->SetSelected(selected);
  if (notify) PostSelectionChanged();
  Invalidate();
}

// Stops at the first unselected item. An empty list counts as fully selected.
bool ZListBox::AllItemsSelected() const {
  for (int32_t i = 0, n = GetCount(); i < n; ++i)
    if (!model_->GetItem(i)->GetSelected()) return false;
  return true;
}

// Setting the value an item already has neither repaints nor posts.
void ZListBox::SetCheck(int32_t index, int32_t check, bool notify) {
  ZListItemBase* item = GetItem(index);
  if (!item || item->GetCheck() == check) return;
  item->SetCheck(check);
  InvalidateItem(index);
  if (notify) {
    // The event's 64-bit value holds the item's address, so a handler casts it back to a
    // ZListItemBase pointer.
    ZEventArgs32 a{nullptr, this, 0, int64_t(reinterpret_cast<intptr_t>(item))};
    checkChanged.Post(&g_mainEventQueue, a);
  }
}

void ZListBox::ToggleCheck(int32_t index, bool notify) {
  ZListItemBase* item = GetItem(index);
  if (!item) return;
  // A partly checked item counts as checked: toggling clears it.
  const int32_t next = item->GetCheck() == 0 ? 1 : 0;
  // In a multiple selection, toggling a selected item gives its new value to the whole selection.
  // If item 2 is unchecked and 2, 5 and 7 are selected, the enabled ones among them all become
  // checked, whatever they were before.
  if (IsMultiSelect() && item->GetSelected())
    SetCheckOfSelected(next, notify);
  else if (item->GetEnabled())
    SetCheck(index, next, notify);
}

void ZListBox::SetCheckOfSelected(int32_t check, bool notify) {
  if (!IsMultiSelect()) return;
  for (int32_t i = 0, n = GetCount(); i < n; ++i) {
    ZListItemBase* item = model_->GetItem(i);
    // Going through SetCheck gives one event for each item that really changes.
    if (item->GetSelected() && item->GetEnabled()) SetCheck(i, check, notify);
  }
  Invalidate();
}

void ZListBox::InvalidateItem(int32_t index) {
  ZRect r = GetItemRect(index);
  if (!r.IsEmpty()) InvalidateRect(r);
}

// The first item decides whether the list has keys at all. Case is ignored, the first match wins,
// and an empty text finds nothing, so a missing attribute can be passed straight in.
int32_t ZListBox::FindItemByKey(const ZString& text) const {
  const int32_t n = GetCount();
  if (text.IsEmpty() || n == 0 || !model_->GetItem(0)->HasKey()) return -1;
  for (int32_t i = 0; i < n; ++i)
    if (model_->GetItem(i)->GetKeyText().CompareRangeNoCase(0, text, 0) == 0) return i;
  return -1;
}

// --- measuring and the scroll bar -------------------------------------------------------

void ZListBox::MeasureRows() {
  // Each measure takes the style as it is now.
  ResetMeasuringDrawer();
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this);
  const int32_t n = GetCount();
  // Rows share one height, so without a fixed one the tallest item decides: items of 18, 24 and 20
  // give rows of 24.
  if (itemHeight == 0) {
    if (model_) model_->Refresh();
    const ZRect client = ClientArea();
    // Before the list has a client area there is no width limit. INT32_MAX marks that case, and
    // the check area isn't taken off it below.
    const int32_t available = client.IsEmpty() ? INT32_MAX : client.Width();
    const int32_t checkArea = 2 * checkBoxMargin + checkBoxSize_;
    int32_t tallest = 0;
    // One drawer for all rows: the style cannot change while they are measured.
    MeasuringDrawer();
    // The destructor clears measureHeld_ on every way out of this block; left set, the flag would
    // make MeasuringDrawer hand out its old drawer after a style change.
    struct Hold {
      bool& held;
      ~Hold() { held = false; }
    };
    measureHeld_ = true;
    Hold hold{measureHeld_};
    for (int32_t i = 0; i < n; ++i) {
      ZListItemBase* item = model_->GetItem(i);
      int32_t width = available;
      if (ShowsChecks() && item->GetHasCheckBox() && width != INT32_MAX) width -= checkArea;
      tallest = std::max(tallest, item->MeasureHeight(*this, width, i == *current_));
    }
    rowHeight_ = tallest;
  } else {
    int32_t h = itemHeight;
    if (!(listBaseFlags & kItemHeightUnscaled) && painter) h = painter->ScaleValue(this, h, true);
    int32_t line = 0;
    // A fixed height still grows to fit a line of text; "Ag" has both a tall letter and one that
    // goes below the baseline.
    if (ZFont* font = GetFont()) line = ZFont::GetTextExtent(*font, ZString("Ag")).y;
    rowHeight_ = std::max(h, line);
  }
  if (painter) {
    // The style's default height is a lower limit for measured and fixed heights alike.
    rowHeight_ = std::max(rowHeight_, painter->ScaleValue(this, painter->GetMetric(kMetricDefaultItemHeight), true));
    checkBoxSize_ = painter->ScaleValue(this, painter->GetMetric(kMetricCheckBoxSize), false);
  }
  // Zero can remain and means there are no usable rows: HitTestItem then returns -1, PaintContent
  // draws nothing and ScrollToItem puts its request off.
  rowHeight_ = std::max(rowHeight_, 0);
  checkBoxSize_ = std::max(checkBoxSize_, 0);
}

// Call this after the items or their number change. The order matters: the model is refreshed
// first, then the current index is corrected because measuring uses it, then the rows are
// measured, and the bar's range comes last from height, columns and client area.
void ZListBox::Refresh() {
  if (!model_) {
    scrollBar_->SetRange(0, 1, 0, 1, false);
    scrollBar_->SetVisible(true);
    scrollBar_->SetEnabled(true);
    scrollBar_->Invalidate();
    scrollBar_->SetEnabled(false);
  } else {
    model_->Refresh();
    const int32_t n = GetCount();
    // A reference through the pointer, so corrections also reach a bound outside variable.
    int32_t& cur = *current_;
    if (cur < 0) cur = 0;
    if (listFlags & kSkipDisabled)
      while (cur < n && !model_->GetItem(cur)->GetEnabled()) ++cur;
    // The search for an enabled item only goes forward. With five items and 3 and 4 disabled, an
    // index of 3 runs to 5 and comes back to 4, which stays current although it is disabled. An
    // empty list ends at 0, not -1.
    if (cur >= n) cur = n - 1;
    if (cur < 0) cur = 0;
    MeasureRows();
    const ZRect client = ClientArea();
    const int32_t clientWidth = std::max(client.Width(), 0);
    if ((listFlags & kComputeColumnCount) && n > 1) {
      int32_t widest = 0;
      ZDrawer& d = MeasuringDrawer();
      for (int32_t i = 0; i < n; ++i) {
        ZContentRef c = model_->GetItem(i)->GetContent();
        if (!c.IsEmpty()) widest = std::max(widest, ::GetContentSize(c, d).x);
      }
      // Each column gets 20 more than the widest content: a client width of 500 with content up to
      // 80 gives 500 / 100 = 5 columns, but never more than there are items.
      columnCount = std::clamp(clientWidth / (widest + 20), 1, n);
    } else if (n <= 1) {
      columnCount = 1;
    }
    // Keeps the divisions below from dividing by zero.
    columnCount = std::max(columnCount, 1);
    columnWidth = clientWidth / columnCount;
    // Rows times their height easily passes 32 bits; the bar holds at most that.
    const int64_t rows = (int64_t(n) + columnCount - 1) / columnCount;
    // The rows were rounded up, so 10 items in 3 columns make 4 rows; at a height of 20 the total
    // is 80.
    const int64_t total = std::min<int64_t>(int64_t(rowHeight_) * rows, INT32_MAX);
    // With that total of 80 and a client height of 50, the page is 50, the position can be at most
    // 30 and the range is 0 to 79. The page is at least 1, even for an empty list or a client
    // without height.
    const int32_t page = int32_t(std::max<int64_t>(std::min<int64_t>(total, client.Height()), 1));
    // Keeps the view where it was, but pulls it back when the content has become shorter.
    const int64_t position = std::max<int64_t>(std::min<int64_t>(scrollBar_->Position(), total - page), 0);
    scrollBar_->SetRange(0, int32_t(total) - 1, int32_t(position), page, false);
    const bool needed = page < total;
    // When everything fits, the bar either disappears or stays in place disabled.
    if (scrollBarHides)
      scrollBar_->SetVisible(needed);
    else
      scrollBar_->SetEnabled(needed);
    scrollBar_->Invalidate();
    // Selects the current item if nothing else is selected. No event is posted for this.
    if (IsMultiSelect() && (listFlags & kKeepOneSelected) && n > 0) {
      bool any = false;
      for (int32_t i = 0; i < n && !any; ++i) any = model_->GetItem(i)->GetSelected();
      if (!any) model_->GetItem(cur)->SetSelected(true);
    }
  }
  // Cleared before the call, because ScrollToItem stores the index again if the rows still have no
  // height.
  const int32_t pending = pendingScroll_;
  pendingScroll_ = -1;
  if (pending >= 0) ScrollToItem(pending);
  Invalidate();
}

// Scrolls no further than needed, and not at all if the row is already in view.
void ZListBox::ScrollToItem(int32_t index) {
  const int32_t n = GetCount();
  if (n == 0) return;
  index = std::clamp(index, 0, n - 1);
  // Without a row height there is no position to work out, so the next Refresh carries out the
  // request.
  if (rowHeight_ <= 0) {
    pendingScroll_ = index;
    return;
  }
  const int64_t y = int64_t(columnCount >= 2 ? index / columnCount : index) * rowHeight_;
  const int64_t pos = scrollBar_->Position();
  const int64_t page = scrollBar_->PageSize();
  if (y < pos || pos + page < y + rowHeight_ - 1) {
    // A row above the page, or taller than it, is lined up by its top; one below is lined up by
    // its bottom. With rows of 20, a page of 50 and the bar at 0, row 3 starts at 60 and gives 60
    // + 20 - 50 - 1 = 29.
    int64_t wanted = (y < pos || rowHeight_ > page) ? y : y + rowHeight_ - page - 1;
    wanted = std::min<int64_t>(wanted, int64_t(scrollBar_->Maximum()) - page + 1);
    // Applied after the upper limit, so the minimum wins when the page is longer than the range.
    wanted = std::max<int64_t>(wanted, scrollBar_->Minimum());
    if (wanted != pos) scrollBar_->SetPosition(Held32(wanted), true);
  }
  Invalidate();
}

void ZListBox::UpdatePlacement() {
  ZControl::UpdatePlacement();
  // A new placement forgets the row drag without posting itemsMoved; rows that have already moved
  // stay where they are.
  dragStart_ = -1;
  dragCurrent_ = -1;
  Refresh();
}

// The width covers only the check box areas of the columns, not the item contents. The height asks
// for minVisibleRows rows, so 5 rows of 20 give 100.
void ZListBox::GetContentSize(int32_t& width, int32_t& height) {
  MeasureRows();
  width = (2 * checkBoxMargin + checkBoxSize_) * columnCount;
  height = Held32(int64_t(minVisibleRows) * rowHeight_);
}

// --- geometry ---------------------------------------------------------------------

bool ZListBox::IsDraggingRows() const { return (listFlags & kItemMovable) && pressed_ && dragOffset_.x != -1; }

int32_t ZListBox::HitTestItem(ZPoint p) {
  const int32_t n = GetCount();
  if (n == 0 || columnWidth <= 0 || rowHeight_ <= 0) return -1;
  const ZRect client = ClientArea();
  const int32_t columns = std::max(columnCount, 1);
  // The division can leave a few pixels over at the right: 500 in 3 columns gives 166 each and 2
  // spare. Clamping counts those as the last column.
  const int32_t column = std::clamp((p.x - client.left) / columnWidth, 0, columns - 1);
  // A point above the client area can still hit a row that is scrolled out of view. That lets a
  // row drag beyond the edge go on, as MoveRowsTo scrolls to the row it reaches.
  const int64_t y = int64_t(p.y) + scrollBar_->Position() - client.top;
  if (y < 0) return -1;
  // Items run left to right, then down. In 3 columns with rows of 20, column 1 at y 45 is item 1 +
  // 3 * 2 = 7.
  const int64_t index = column + int64_t(columns) * (y / rowHeight_);
  return index < n ? int32_t(index) : -1;
}

// The reverse of HitTestItem. In 3 columns of 100 with rows of 20 and the bar at 10, item 7 is in
// column 1, row 2, so it starts 100 right of and 30 below the client's corner. The result may lie
// outside the client area.
ZRect ZListBox::GetItemRect(int32_t index) {
  if (!IsValidIndex(index)) return {0, 0, -1, -1};
  const ZRect client = ClientArea();
  const int32_t columns = std::max(columnCount, 1);
  const int32_t column = index % columns, row = index / columns;
  int64_t left = int64_t(client.left) + int64_t(column) * columnWidth;
  int64_t top = int64_t(client.top) + int64_t(row) * rowHeight_ - scrollBar_->Position();
  if (index == *current_ && IsDraggingRows()) {
    // The dragged row follows the mouse.
    const ZPoint m = IsNativeWindowVisible() ? GetMousePosition() : ZPoint{0, 0};
    top = int64_t(m.y) - dragOffset_.y;
    // With a single column the dragged row only moves up and down.
    if (columnCount >= 2) left = int64_t(m.x) - dragOffset_.x;
  }
  return {Held32(left), Held32(top), Held32(left + columnWidth - 1), Held32(top + rowHeight_ - 1)};
}

ZRect ZListBox::GetCheckBoxRect(int32_t index) {
  ZListItemBase* item = GetItem(index);
  if (!item || !ShowsChecks() || !item->GetHasCheckBox()) return {0, 0, -1, -1};
  const ZRect row = GetItemRect(index);
  const int32_t left = row.left + checkBoxMargin;
  // Centred in the row: height 24 and size 13 put the box 12 - 6 = 6 below the row's top. PaintRow
  // uses the same sum, and the two must stay equal or clicks would miss the painted box.
  const int32_t top = row.top + rowHeight_ / 2 - checkBoxSize_ / 2;
  return {left, top, left + checkBoxSize_ - 1, top + checkBoxSize_ - 1};
}

// --- painting -----------------------------------------------------------------------

void ZListBox::PaintContent(ZDrawer& drawer) {
  if (!model_) return;
  model_->Refresh();
  const ZRect client = ClientArea();
  const ZRect saved = drawer.GetClipRect();
  const ZRect area = Intersection(saved, client);
  if (area.IsEmpty() || rowHeight_ <= 0) return;
  const int32_t n = GetCount();
  // Skips the rows scrolled past the top. At position 45 with rows of 20 and 3 columns, painting
  // starts with item 2 * 3 = 6, whose row is partly visible.
  const int64_t first = int64_t(scrollBar_->Position() / rowHeight_) * std::max(columnCount, 1);
  for (int64_t i = first; i < n; ++i) {
    const ZRect r = GetItemRect(int32_t(i));
    if (r.top > client.bottom) break;
    const ZRect clip = Intersection(r, area);
    if (clip.IsEmpty()) continue;
    // Each row is clipped to its own part of the visible area, so long content can't draw over its
    // neighbours. The caller's clip is put back after the loop.
    drawer.SetClipRect(clip);
    PaintRow(drawer, r, int32_t(i));
  }
  drawer.SetClipRect(saved);
}

void ZListBox::PaintRow(ZDrawer& drawer, const ZRect& rect, int32_t index) {
  ZListItemBase* item = GetItem(index);
  if (!item) return;
  uint8_t state = item->GetState();
  const bool isCurrent = index == *current_;
  // In single selection the current row is the selected one.
  if (isCurrent && !IsMultiSelect()) state |= ZListItemBase::kSelected;
  const bool enabledLook = IsEnabledInTree() && item->GetEnabled();
  // An item that paints itself replaces everything below, including the check box. This comes
  // before the style state is changed, so there is nothing to restore.
  if (item->PaintCustom(*this, drawer, rect, enabledLook, index)) return;
  const uint8_t savedLook = drawer.GetStyleState();
  drawer.SetStyleState(enabledLook ? uint8_t(savedLook | 1) : uint8_t(savedLook & ~1));
  ZColor fill(0u), outline(0u);
  // Colours supplied by the item replace the style's background, and one with zero alpha isn't
  // drawn at all.
  if (item->GetRowColours(*this, state, rect, fill, outline)) {
    if (fill.A() != 0) drawer.FillRectangle(rect, fill, zmode::kAlphaBlend);
    if (outline.A() != 0) drawer.Rectangle(rect, outline, zmode::kAlphaBlend);
  } else if (ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this)) {
    painter->PaintListItem(this, drawer, rect, state | (isCurrent ? kCurrentRowBit : 0), true);
  }
  ZRect content = rect;
  if (ShowsChecks() && item->GetHasCheckBox()) {
    const int32_t top = rect.top + rowHeight_ / 2 - checkBoxSize_ / 2;
    const ZRect box{rect.left + checkBoxMargin, top, rect.left + checkBoxMargin + checkBoxSize_ - 1,
                    top + checkBoxSize_ - 1};
    if (ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this))
      painter->PaintControlCheckIcon(drawer, state & ZListItemBase::kCheckMask, box);
    // Leaves the margin on both sides of the box: from left 0 with margin 4 and size 13, the box
    // covers 4 to 16 and the content starts at 21.
    content.left = box.right + 1 + checkBoxMargin;
  }
  PaintItemContent(drawer, item->GetContent(), content, enabledLook, index);
  drawer.SetStyleState(savedLook);
}

void ZListBox::PaintItemContent(ZDrawer& drawer, const ZContentRef& content, const ZRect& rect, bool enabledLook,
                                int32_t index) {
  (void)index;
  if (content.IsEmpty()) return;
  const ZRect r{rect.left + 2, rect.top, rect.right - 2, rect.bottom};
  const uint8_t savedLook = drawer.GetStyleState();
  drawer.SetStyleState(enabledLook ? uint8_t(savedLook | 1) : uint8_t(savedLook & ~1));
  ::PaintContent(content, drawer, r, -1, 255);
  drawer.SetStyleState(savedLook);
}

// --- input ----------------------------------------------------------------------------

ZPoint ZListBox::Local(const ZInputEvent& e) const { return {e.x - placement.origin.x, e.y - placement.origin.y}; }

// Shared by mouse and keys, which differ by the event type: only presses reach the click hooks,
// while Shift and Ctrl work for both. The item is asked first, then the list's own hook, and
// either can stop the selection by returning true.
void ZListBox::SelectByInput(const ZInputEvent& e, int32_t index) {
  if (e.type == zinput::kLeftUp || !IsValidIndex(index)) return;
  ZListItemBase* item = model_->GetItem(index);
  bool consumed = false;
  if (e.type == zinput::kLeftDown)
    consumed = item->OnClicked(*this) || OnItemClicked(index);
  else if (e.type == zinput::kLeftDoubleClick)
    consumed = item->OnDoubleClicked(*this) || OnItemDoubleClicked(index);
  else if (e.type == zinput::kRightDown)
    consumed = item->OnRightClicked(*this) || OnItemRightClicked(index);
  if (consumed) {
    // Ending the press here keeps later mouse moves from dragging rows.
    pressed_ = false;
    dragOffset_ = {-1, -1};
    Invalidate();
    return;
  }
  if (!IsMultiSelect()) return SetSelected(index, true);
  const int32_t n = GetCount();
  // The hooks above may have changed the list, so the count is read after them and the item is
  // fetched again.
  index = std::min(index, n - 1);
  item = model_->GetItem(index);
  if (e.modifiers & zinput::kShift) {
    ClearAllSelected();
    Invalidate();
    // Works in both directions: with the anchor at 3, Shift on 6 selects 3 to 6 and then Shift on
    // 1 selects 1 to 3. The anchor may be left from a longer list, so each index is checked.
    for (int32_t i = std::min(index, anchor_); i <= std::max(index, anchor_); ++i)
      if (i >= 0 && i < n) model_->GetItem(i)->SetSelected(true);
    InvalidateItem(index);
    InvalidateItem(*current_);
    // The anchor stays where the range began.
    const int32_t anchor = anchor_;
    // SetCurrent moves the anchor to the new index, which is why it was saved and is put back.
    SetSelected(index, false);
    anchor_ = anchor;
  } else {
    if (e.modifiers & zinput::kCtrl) {
      item->SetSelected(!item->GetSelected());
    } else if (index == *current_) {
      // Pressing the current row while it is selected keeps a partial selection, so several rows
      // can be dragged by it. Only when every item is selected does the press clear them all; in a
      // list of one item this switches the selection off.
      if (!item->GetSelected()) {
        ClearAllSelected();
        item->SetSelected(true);
      } else if (AllItemsSelected()) {
        ClearAllSelected();
      }
    } else {
      ClearAllSelected();
      item->SetSelected(true);
    }
    Invalidate();
    InvalidateItem(index);
    SetSelected(index, false);
    // Needed although SetCurrent sets the anchor too, because it returns early when the index was
    // already current.
    anchor_ = index;
  }
  PostSelectionChanged();
}

void ZListBox::PostMoved() {
  // The start index is in the low half and the present one in the high half: 2 and 5 give 5 *
  // 4294967296 + 2 = 21474836482. The unsigned casts keep a -1 in the low half from filling the
  // high half.
  const int64_t packed = int64_t(uint32_t(dragStart_)) | (int64_t(uint32_t(dragCurrent_)) << 32);
  ZEventArgs32 a{nullptr, this, 0, packed};
  itemsMoved.Post(&g_mainEventQueue, a);
}

// The rows have already been moved by MoveRowsTo, so this only reports it. PostMoved must run
// before dragStart_ is cleared, because it packs that value.
void ZListBox::EndRowDrag(bool notify) {
  if (dragStart_ != -1) {
    if (notify) PostMoved();
    dragStart_ = -1;
    if (notify) PostSelectionChanged();
    Invalidate();
  }
}

void ZListBox::MoveRowsTo(int32_t f) {
  const int32_t c = *current_;
  const int32_t n = GetCount();
  // Set only by the first step of a drag, so itemsMoved reports the whole way from the first row
  // to the last.
  if (dragStart_ == -1) dragStart_ = c;
  if (!IsMultiSelect()) {
    if (dragOffset_.x == -1) return;
    model_->MoveItem(c, f);
  } else {
    // The selected rows all move by the distance the current row moves.
    const int32_t d = f - c;
    if (d < 0) {
      int32_t limit = 0;
      // Going up, the top row moves first and no moved row is met again. The limit stops rows from
      // landing on each other at the edge: rows 1 and 3 moved by -2 go to 0 and 1.
      for (int32_t j = 0; j < n; ++j) {
        if (!model_->GetItem(j)->GetSelected()) continue;
        const int32_t target = std::clamp(std::max(j + d, limit), 0, n - 1);
        model_->MoveItem(j, target);
        limit = target + 1;
      }
    } else if (d > 0) {
      int32_t limit = n - 1;
      // The mirror case runs from the bottom. With five items, rows 2 and 4 moved by 1 go to 3 and
      // 4, as row 4 has no room left.
      for (int32_t j = n - 1; j >= 0; --j) {
        if (!model_->GetItem(j)->GetSelected()) continue;
        const int32_t target = std::clamp(std::min(j + d, limit), 0, n - 1);
        model_->MoveItem(j, target);
        limit = target - 1;
      }
    }
  }
  *current_ = f;
  anchor_ = f;
  dragCurrent_ = f;
  ScrollToItem(f);
  Invalidate();
  const int64_t packed = int64_t(uint32_t(dragStart_)) | (int64_t(uint32_t(dragCurrent_)) << 32);
  ZEventArgs32 a{nullptr, this, 0, packed};
  // Runs its handlers during the drag, once per step, while itemsMoved is queued once at the end.
  itemsMoving.ExecuteImmediately(&a);
}

int32_t ZListBox::OnMouse(ZInputEvent& e) {
  const ZPoint p = Local(e);
  const ZRect client = ClientArea();
  int32_t type = e.type;
  // In this mode a plain move acts like a press, so the selection follows the mouse without a
  // button.
  if (type == zinput::kMouseMove && (listFlags & kSelectOnMove)) type = zinput::kLeftDown;
  switch (type) {
    case zinput::kLeftDown:
    case zinput::kLeftDoubleClick: {
      doubleClickPress_ = type == zinput::kLeftDoubleClick;
      dragStart_ = dragCurrent_ = -1;
      dragOffset_ = {-1, -1};
      if (!Inside(client, p)) return 1;
      pressed_ = true;
      const int32_t index = HitTestItem(p);
      if (index < 0) return 1;
      ZListItemBase* item = model_->GetItem(index);
      // A press on the box changes only the check; the current row and the selection stay as they
      // are.
      if (type == zinput::kLeftDown && Inside(GetCheckBoxRect(index), p)) {
        ToggleCheck(index, true);
        return 1;
      }
      if (model_->IsItemMovable(index)) {
        const ZRect r = GetItemRect(index);
        // Remembers where in the row it was grabbed, so GetItemRect can keep that spot under the
        // mouse. An x of -1 means that no row is held.
        dragOffset_ = {p.x - r.left, p.y - r.top};
      }
      if ((listFlags & kSkipDisabled) && !item->GetEnabled()) return 1;
      // The handler must see the type worked out above; in select-on-move mode the event itself
      // still says it is a move.
      ZInputEvent as = e;
      as.type = type;
      SelectByInput(as, index);
      return 1;
    }
    case zinput::kRightDown:
    case zinput::kRightUp: {
      dragOffset_ = {-1, -1};
      const int32_t index = HitTestItem(p);
      if (index >= 0) SelectByInput(e, index);
      return 1;
    }
    case zinput::kLeftUp: {
      doubleClickPress_ = false;
      dragOffset_ = {-1, -1};
      pressed_ = false;
      EndRowDrag(true);
      if (!Inside(client, p)) return ZControl::OnEvent(e);
      if (HitTestItem(p) == *current_) SelectByInput(e, *current_);
      return 1;
    }
    case zinput::kMouseMove: {
      if (!pressed_) return ZControl::OnEvent(e);
      if (!(e.modifiers & (zinput::kLeftButton | zinput::kRightButton)) && e.contact <= 0) {
        // The release happened where the list did not see it.
        doubleClickPress_ = false;
        dragOffset_ = {-1, -1};
        pressed_ = false;
        EndRowDrag(true);
        Invalidate();
        return 1;
      }
      const int32_t index = HitTestItem(p);
      if ((listFlags & kDragOut) && index >= 0 && model_->IsItemDraggable(index))
        ZControl::StartDragDrop(this, dragPayload);
      // MoveRowsTo makes the reached row current, so this runs again only when the mouse gets to
      // another row.
      if (!doubleClickPress_ && (listFlags & kItemMovable) && index >= 0 && index != *current_) MoveRowsTo(index);
      if (IsDraggingRows()) Invalidate();
      return 1;
    }
    case zinput::kMouseWheel:
      if (e.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) return ZControl::OnEvent(e);
      if (listFlags & kSelectOnMove) return 1;
      return scrollBar_->OnEvent(e);
    default:
      return ZControl::OnEvent(e);
  }
}

int32_t ZListBox::OnKeyDown(ZInputEvent& e) {
  const int32_t n = GetCount();
  const int32_t cur = *current_;
  // A page step is whole rows times columns: a page of 130 with rows of 20 and 3 columns moves 6 *
  // 3 = 18 items.
  const int64_t page = rowHeight_ > 0 ? int64_t(scrollBar_->PageSize() / rowHeight_) * columnCount : 0;
  // Targets past either end stop at the first or last item, so Up from item 1 in 3 columns goes to
  // 0, not -2. OnEvent turns empty lists away, so n - 1 is never negative here.
  auto at = [&](int64_t target) {
    SelectByInput(e, int32_t(std::clamp<int64_t>(target, 0, n - 1)));
    return 1;
  };
  switch (e.key) {
    case zkey::kEnter:
      if (IsMultiSelect()) {
        if (ZListItemBase* item = GetItem(cur)) {
          item->SetSelected(!item->GetSelected());
          InvalidateItem(cur);
          PostSelectionChanged();
        }
        return 1;
      }
      if (ShowsChecks() && GetItem(cur) && GetItem(cur)->GetHasCheckBox()) {
        ToggleCheck(cur, true);
        return 1;
      } else {
        ZEventArgs24 a{nullptr, this, 0};
        // If Post returns false, the key goes on to ZControl.
        if (itemActivated.Post(&g_mainEventQueue, a)) return 1;
      }
      return ZControl::OnEvent(e);
    case zkey::kEscape:
      if (IsMultiSelect()) {
        ClearAllSelected();
        Invalidate();
        return 1;
      }
      return ZControl::OnEvent(e);
    case zkey::kPageUp: return at(int64_t(cur) - page);
    case zkey::kPageDown: return at(int64_t(cur) + page);
    case zkey::kEnd: return at(n - 1);
    case zkey::kHome: return at(0);
    // With a single column, Left and Right do nothing but are still taken by the list.
    case zkey::kLeft: return columnCount >= 2 ? at(int64_t(cur) - 1) : 1;
    case zkey::kUp: return at(int64_t(cur) - columnCount);
    case zkey::kRight: return columnCount >= 2 ? at(int64_t(cur) + 1) : 1;
    case zkey::kDown: return at(int64_t(cur) + columnCount);
    case zkey::kDelete: return OnDeleteKey() ? 1 : ZControl::OnEvent(e);
    case zkey::kA:
      if ((e.modifiers & zinput::kCtrl) && IsMultiSelect()) {
        SelectAll(true, true);
        return 1;
      }
      return ZControl::OnEvent(e);
    default:
      return ZControl::OnEvent(e);
  }
}

int32_t ZListBox::OnKeyUp(ZInputEvent& e) {
  switch (e.key) {
    case zkey::kEnter: {
      ZListItemBase* item = GetItem(*current_);
      // Looks at the number of connections instead of posting, since posting here would activate
      // the item a second time.
      if (IsMultiSelect() || (ShowsChecks() && item && item->GetHasCheckBox()) || itemActivated.ConnectionCount() > 0)
        return 1;
      return ZControl::OnEvent(e);
    }
    case zkey::kEscape:
      return IsMultiSelect() ? 1 : ZControl::OnEvent(e);
    case zkey::kDelete:
      return 1;
    default:
      // Relies on the navigation keys having codes that lie between kPageUp and kDown.
      if (e.key >= zkey::kPageUp && e.key <= zkey::kDown) return 1;
      return ZControl::OnEvent(e);
  }
}

int32_t ZListBox::OnEvent(ZInputEvent& e) {
  // The handlers below count on at least one item, so an empty list passes its input to ZControl.
  if (GetCount() == 0) return ZControl::OnEvent(e);
  if (e.type == zinput::kWindowFocus) {
    // The button's release may go elsewhere once focus changes, so the row drag is ended and
    // reported now.
    pressed_ = false;
    EndRowDrag(true);
    return ZControl::OnEvent(e);
  }
  // Relies on the mouse event types lying between kLeftDown and kMouseWheel.
  if (e.type >= zinput::kLeftDown && e.type <= zinput::kMouseWheel) return OnMouse(e);
  if (e.type == zinput::kKeyDown) return OnKeyDown(e);
  if (e.type == zinput::kKeyUp) return OnKeyUp(e);
  return ZControl::OnEvent(e);
}

void ZListBox::DragEnded(ZControl* target, const ZString& text, ZPoint point, bool accepted) {
  (void)target, (void)text, (void)point;
  pressed_ = false;
  // After an accepted drop the row drag is forgotten without an event; a refused one ends and
  // reports any row moves already made.
  if (accepted) {
    dragStart_ = -1;
    return;
  }
  EndRowDrag(true);
}

int32_t ZListBox::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  if (IsDraggingRows()) return 9;
  const int32_t index = HitTestItem(point);
  if (index >= 0 && Inside(GetCheckBoxRect(index), point)) return model_->GetItem(index)->GetEnabled() ? 4 : 5;
  return ZControl::GetCursorAt(point, custom);
}

// --- definitions, state and help -----------------------------------------------------------

void ZListBox::ReadAttributes(ZDataItem& node) {
  ZListBase::ReadAttributes(node);
  auto flag = [&](const char* name, uint32_t bit) {
    // An attribute that is absent leaves its flag as it was; only a present one sets or clears it.
    if (const ZVariant* v = node.FindAttribute(ZHashedKey(name))) listFlags = v->AsBool() ? listFlags | bit : listFlags & ~bit;
  };
  flag("multiselect", kMultiSelect);
  flag("selectonmove", kSelectOnMove);
  flag("itemmovable", kItemMovable);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("columncount")))
    columnCount = std::max(HeldDefinitionNumber(v->AsInt64()), 1);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("columnwidth"))) columnWidth = HeldDefinitionNumber(v->AsInt64());
  flag("computecolumncount", kComputeColumnCount);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("selected"))) SetSelected(v->AsInt(), false);
}

void ZListBox::ReadItemAttributes(ZDataItem& node) {
  // The class name is needed: ZDefinitionListBox overrides ReadAttributes to call this method, so
  // a plain virtual call would never end.
  ZListBox::ReadAttributes(node);
  if (!model_) SetModel(new ZListModel(), true);
  // Whatever model was in place, the list owns it from here on and will delete it.
  listFlags |= kOwnsModel;
  const ZString itemName("item");
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next()) {
    if (!sub->Name().EqualsNoCase(itemName)) continue;
    auto* item = new ZListTextItem();
    model_->Append(item);
    item->ReadAttributes(*sub);
  }
  // Applied a second time because SetCurrent refuses an index the model doesn't hold yet, and the
  // items have only now been added.
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("selected"))) SetSelected(v->AsInt(), false);
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("checkboxes"))) SetShowChecks(v->AsBool());
}

// Saves keys and not positions, so the state still fits after items are reordered. Nothing is
// added to ZControl's state unless the first item has a key.
bool ZListBox::SaveState(ZDataItem& node) {
  bool wrote = ZControl::SaveState(node);
  const int32_t n = GetCount();
  if (n == 0 || !model_->GetItem(0)->HasKey()) return wrote;
  if (ZListItemBase* current = GetItem(*current_)) {
    const ZString key = current->GetKeyText();
    if (!key.IsEmpty()) {
      node.SetAttribute(ZHashedKey("selected"), ZVariant(key));
      wrote = true;
    }
  }
  if (!ShowsChecks() && !IsMultiSelect()) return wrote;
  for (int32_t i = 0; i < n; ++i) {
    ZListItemBase* item = model_->GetItem(i);
    const ZString key = item->GetKeyText();
    const bool checked = ShowsChecks() && item->GetCheck() != 0;
    const bool selected = IsMultiSelect() && item->GetSelected();
    // Only checked or selected items are written; LoadState clears the others by resetting
    // everything first.
    if (key.IsEmpty() || (!checked && !selected)) continue;
    ZDataItem* sub = node.AddSubItem(ZString("item"));
    sub->SetAttribute(ZHashedKey("id"), ZVariant(key));
    // Stores the value itself and not just yes or no, so a partly checked item comes back as such.
    if (checked) sub->SetAttribute(ZHashedKey("check"), ZVariant(int32_t(item->GetCheck())));
    if (selected) sub->SetAttribute(ZHashedKey("selected"), ZVariant(int32_t(1)));
    wrote = true;
  }
  return wrote;
}

void ZListBox::LoadState(ZDataItem& node) {
  ZControl::LoadState(node);
  const int32_t n = GetCount();
  // The reset is silent, while values restored below post events where they differ from it.
  for (int32_t i = 0; i < n; ++i) {
    model_->GetItem(i)->SetCheck(0);
    model_->GetItem(i)->SetSelected(false);
  }
  if (n == 0 || !model_->GetItem(0)->HasKey()) return;
  const int32_t selected = FindItemByKey(node.GetAttributeText(ZHashedKey("selected"), ZString()));
  if (selected >= 0) SetSelected(selected, true);
  if (!ShowsChecks() && !IsMultiSelect()) return;
  const ZString itemName("item");
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next()) {
    if (!sub->Name().EqualsNoCase(itemName)) continue;
    const int32_t index = FindItemByKey(sub->GetAttributeText(ZHashedKey("id"), ZString()));
    // Saved items that are no longer in the list are skipped.
    if (index < 0) continue;
    if (ShowsChecks() && model_->GetItem(index)->GetHasCheckBox())
      SetCheck(index, sub->GetAttributeInt(ZHashedKey("check"), 0), true);
    if (IsMultiSelect()) SetItemSelected(index, sub->GetAttributeInt(ZHashedKey("selected"), 0) != 0, true);
  }
}

// The control's name and the lines on dragging and on Ctrl and Shift clicks depend on the list's
// flags; the other lines are always added.
void ZListBox::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"),
                    ZVariant(ZString(IsMultiSelect() ? "Multi-selection listbox" : "Listbox")));
  auto line = [&](const char* text) {
    node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(text));
  };
  line("<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
       "checked/unchecked.");
  if (listFlags & kItemMovable)
    line("<control>Left mouse button drag</control> changes the order of items by moving the selected item(s).");
  line("<control>Mouse-wheel</control> scrolls the view.");
  line("<control>Arrow keys</control>, <control>Page Up</control> and <control> Page Down</control> move the "
       "selection.");
  line("<control>Space</control> checks or unchecks the selected item(s).");
  line("<control>Home</control> key selects the first item, <control>End</control> selects the last one.");
  if (IsMultiSelect()) {
    line("<control>Click with Ctrl</control> inverts the items selection state.");
    line("<control>Click with Shift</control> selects all items from the clicked one to the selected one.");
  }
}

// --- the definition key ----------------------------------------------------------------

namespace {

// The definition form: reads its "item" children into a model of its own.
class ZDefinitionListBox final : public ZListBox {
 public:
  using ZListBox::ZListBox;
  void ReadAttributes(ZDataItem& node) override { ReadItemAttributes(node); }
};

class ZListBoxCreator final : public ZElementCreator {
 public:
  using ZElementCreator::ZElementCreator;
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    auto* list = new ZDefinitionListBox(parent, ZString());
    // The model is in place before FinishControl gets the node, and the list owns it.
    list->SetModel(new ZListModel(), true);
    FinishControl(list, node, addToLayout);
  }
};

std::unique_ptr<ZElementCreator> MakeListBoxCreator(const char* key) { return std::make_unique<ZListBoxCreator>(key); }

}  // namespace

void RegisterListControls() {
  static const ZElementCreatorRow rows[] = {{"listbox", MakeListBoxCreator}};
  SupplyElementCreators(rows);
}
