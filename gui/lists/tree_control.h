// The tree control: a hierarchy of items shown as rows (an item is a row while all
// its ancestors are open), indented by depth and joined by connector lines, with
// open/close boxes, optional check boxes, a selection and a vertical scroll bar.
//
// The logic is written once over the item type: ZTreeControlT<Item> serves
// ZTreeControl (items ZTreeItem) and the directory tree (ZDirectoryItem). An item
// type has the fields parent, next, previous, depth, children and flags (the bits of
// ZTreeFlag); what differs (whether an item has children, listing them on demand,
// dropping them on close, the caption) goes through the virtual hooks below.
//
//   auto* tree = new ZTreeControl(window, "tree");
//   ZTreeItem* a = tree->AddItem(tree->Root(), "a");
//   tree->RebuildRows();
//
// Pitfalls:
//  - Events are posted (g_mainEventQueue): handlers run when pending events run.
//  - A closing hook may delete the closed item's children (the directory tree
//    does): hold no child pointers across an operation that closes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "core/content_ref.h"
#include "core/event.h"
#include "core/string.h"
#include "data/data_item.h"
#include "graphics/core/font.h"
#include "gui/controls/scroll_bar.h"
#include "gui/lists/list_box.h"
#include "gui/window/control.h"
#include "gui/window/style.h"

namespace ztree {
// Item flags.
constexpr uint32_t kCheckMask = 0x03;
constexpr uint32_t kEnabled = 0x04;
constexpr uint32_t kSelectedPaint = 0x08;  // paint flag only
constexpr uint32_t kOpen = 0x10;
constexpr uint32_t kHasCheckBox = 0x20;
// Tree flags.
constexpr uint8_t kOwnsItems = 0x01;
constexpr uint8_t kShowRoot = 0x02;
constexpr uint8_t kSingleBranch = 0x04;
constexpr uint8_t kCloseTopLevelFirst = 0x08;
// Enter goes on to the window (a chooser's Ok) instead of opening or closing the item.
constexpr uint8_t kEnterGoesOn = 0x10;
// Style metrics.
constexpr int32_t kMetricItemHeight = 10;  // "DefaultTreeItemHeight"
constexpr int32_t kMetricCheckBoxSize = 11;  // "TreeItemCheckBoxSize"
}  // namespace ztree

// The generic item.
struct ZTreeItem {
  ZTreeItem();
  ~ZTreeItem();
  ZTreeItem(const ZTreeItem&) = delete;
  ZTreeItem& operator=(const ZTreeItem&) = delete;

  // Null at the root. IsBelow, EnsureItemVisible and the painting all climb this chain and stop at
  // null, so an item needs it set before the tree handles it.
  ZTreeItem* parent = nullptr;
  // Null at the last sibling. PaintItem reads it to decide whether a connector runs on below the
  // row, so a stale link shows as a wrong line.
  ZTreeItem* next = nullptr;
  ZTreeItem* previous = nullptr;
  int32_t depth = 0;
  std::vector<ZTreeItem*> children;  // owned
  // A new item starts enabled, open, unchecked and with a check box. A leaf is normally open too,
  // so an open flag alone does not mean that there are children.
  uint32_t flags = ztree::kEnabled | ztree::kOpen | ztree::kHasCheckBox;
  ZContentRef caption;
  // Deleted with the item when owned.
  ZAttachedObject* attached = nullptr;
  bool ownsAttached = false;

  ZString Text() const;
  void ClearChildren();
};

// Intersection of two rectangles with inclusive edges. For example {0, 0, 99, 49} and {0, 40, 99,
// 59} give {0, 40, 99, 49}. Rectangles that do not meet give an inverted result (left > right or
// top > bottom), which is not normalised.
inline ZRect TreeClip(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Paints a row's caption (tree_control.cpp).
void PaintTreeCaption(const ZContentRef& content, ZDrawer& drawer, const ZRect& rect);

// rows_ is a flat list derived from the items' links and open flags. Code that changes flags or
// children directly has to call RebuildRows or Refresh afterwards, since painting, hit testing and
// the keys work from rows_. A rowHeight_ below 1 means that no row height is known yet; code that
// divides by it tests for that first.
template <class Item>
class ZTreeControlT : public ZListBase {
 public:
  ZTreeControlT(ZControl* parent, const ZString& id);
  ~ZTreeControlT() override;

  Item* Root() const { return root_; }
  Item* Selection() const { return selection_; }
  const std::vector<Item*>& Rows() const { return rows_; }
  // A linear search that compares addresses only and never reads the item. It gives -1 for an item
  // inside a closed branch and for the root when the root is not shown.
  int32_t RowOf(const Item* item) const {
    auto it = std::find(rows_.begin(), rows_.end(), item);
    return it == rows_.end() ? -1 : static_cast<int32_t>(it - rows_.begin());
  }
  static bool IsOpen(const Item* item) { return (item->flags & ztree::kOpen) != 0; }
  // A value from 0 to 3. ToggleCheck produces only 0 and 1; LoadItemState can also bring in 2 and
  // 3.
  static int32_t CheckState(const Item* item) { return static_cast<int32_t>(item->flags & ztree::kCheckMask); }
  bool ShowsRoot() const { return (treeFlags & ztree::kShowRoot) != 0; }

  // Installs a new root (the old one is destroyed when the tree owns its items).
  void SetRootItem(Item* root);
  void RebuildRows();
  void EnsureItemVisible(Item* item);
  void ScrollToRow(int32_t index);
  void SelectRow(int32_t index, bool notify);
  void SelectItem(Item* item, bool notify);
  void ToggleOpen(Item* item);
  void ToggleCheck(Item* item);
  // Null means the root. Opening opens every descendant; closing closes the direct
  // children only; the item's own flag is not touched.
  virtual void SetOpenRecursive(Item* item, bool open);
  void SetOpenWithAncestors(Item* item, bool open, bool refresh);
  // -1 when none matches (case and accents folded) or the text is empty.
  int32_t FindChildByText(Item* item, const ZString& text);

  // Hooks of the item type.
  virtual bool HasChildItems(Item* item) { return !item->children.empty(); }
  // The children, listed first where the item type lists on demand.
  virtual std::vector<Item*>& ChildrenOf(Item* item) { return item->children; }
  // Called after an item's open flag was cleared by a close.
  virtual void ItemClosed(Item* item) { (void)item; }
  // The text also identifies an item among its siblings: saved states and the path search in
  // HandleButton find items by it. Of siblings with equal texts the first is found, and an item
  // with an empty text is not saved.
  virtual ZString ItemText(Item* item) = 0;
  virtual ZContentRef GetItemContent(Item* item) = 0;
  // Whether an item may be acted on by the user (selected, opened, checked).
  virtual bool IsItemUsable(Item* item) { (void)item; return true; }
  // A click met an item that cannot be used: the tree may say why.
  virtual void ItemRefused(Item* item) { (void)item; }
  virtual void PaintItem(ZDrawer& drawer, Item* item, const ZRect& rect);
  // Returns whether anything worth keeping was written. The recursive caller deletes the sub-node
  // again on false, so an override has to report its own attributes this way too.
  virtual bool SaveItemState(Item* item, ZDataItem& node);
  virtual void LoadItemState(Item* item, ZDataItem& node);

  // ZControl.
  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  bool PaintFrame(ZDrawer& drawer) override;
  void GetHelpText(ZDataItem& node) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;
  void Refresh() {
    RebuildRows();
    Invalidate();
  }

  // The value is the item's address as an integer, to be cast back by the handler.
  ZEvent<ZEventArgs32> checkChanged;      // sender: the tree, value: the item
  ZEvent<ZEventArgs32> openChanged;       // sender: the tree, value: the item

  bool drawLines = true;
  // Pixel distances of a row, used unscaled. margin and indent also place the click zones in
  // HandleButton and GetCursorAt, so a change moves both the drawing and the hit testing.
  int32_t margin = 2, indent = 14, lineOffset = 5, lineGap = 2, boxSize = 9;
  // kCloseTopLevelFirst is read only when kSingleBranch is set as well, so with these defaults it
  // has no effect.
  uint8_t treeFlags = ztree::kOwnsItems | ztree::kShowRoot | ztree::kCloseTopLevelFirst;

 protected:
  void UpdateMetrics();
  void DestroyItem(Item* item) { delete item; }
  void PostItemEvent(ZEvent<ZEventArgs32>& event, Item* item);
  // Scrolls so that the band y .. y + row height - 1 shows.
  void ScrollToShow(int32_t y);
  bool IsBelow(const Item* item, const Item* ancestor) const;
  // The number of indent columns left of the caption. With a root of depth 0 that is shown, the
  // root has 1 column and its children 2; with the root hidden its children have 1, so the first
  // visible level always keeps a column for its expander.
  int32_t DepthColumns(const Item* item) const { return item->depth + (ShowsRoot() ? 1 : 0); }
  void SaveSelectionPath(ZDataItem& node);
  // Clears the open and check state of every item before a restore.
  virtual void ResetItemStates(Item* item);

  Item* root_ = nullptr;
  // Normally an item in rows_, but it can also be the hidden root, which has no row. Code that
  // needs a row therefore tests RowOf for -1.
  Item* selection_ = nullptr;
  std::vector<Item*> rows_;
  // An item that was to be scrolled into view while the row height was still unknown. The next
  // RebuildRows takes it up.
  Item* pending_ = nullptr;
  // Is 1 while RebuildRows brings the selection into view. That step can refresh and so enter
  // RebuildRows again, and the guard keeps the nested call from starting the same step.
  std::atomic<int32_t> rebuildGuard_{0};

 private:
  void OnScrolled(ZEventArgs24*) { Invalidate(); }
  void Walk(Item* item, bool& metSelection);
  bool HandleButton(ZInputEvent& event);
  bool HandleKey(int32_t key);
  // `+`, `-`, `*` and the type-ahead by caption.
  bool HandleChar(uint16_t character);
  // The item's first child when it shows as the row below it.
  Item* FirstChildRow(Item* item);

  static constexpr int64_t kTypeAheadMs = 1000;
  ZString typed_;
  // Far enough in the past that the first character always starts a new run, yet only half of the
  // minimum, so that now - typedAt_ does not overflow.
  int64_t typedAt_ = INT64_MIN / 2;
};

// Supplies the two hooks without a default, ItemText and GetItemContent. The items hold their
// children directly, so the default child hooks serve.
class ZTreeControl : public ZTreeControlT<ZTreeItem> {
 public:
  ZTreeControl(ZControl* parent, const ZString& id);
  // Makes a fresh empty root in place of the current one.
  void Clear();
  // Appends an item with a text caption below the parent.
  ZTreeItem* AddItem(ZTreeItem* parent, const ZString& text);
  // Reads the item's attributes and its "item" sub-nodes; the item marked
  // "selected" last in document order, or null.
  ZTreeItem* ReadItems(ZTreeItem* item, ZDataItem& node);
  void ReadAttributes(ZDataItem& node) override;
  ZString ItemText(ZTreeItem* item) override { return item->Text(); }
  ZContentRef GetItemContent(ZTreeItem* item) override { return item->caption; }
};

// ---- Implementation of the template ----

template <class Item>
ZTreeControlT<Item>::ZTreeControlT(ZControl* parent, const ZString& id) : ZListBase(parent, id) {
  // Scrolling needs no rebuild: PaintContent reads the scroll bar's position afresh, so a repaint
  // is enough.
  scrollBar_->changeEvent.Connect(this, &ZTreeControlT::OnScrolled);
}

template <class Item>
ZTreeControlT<Item>::~ZTreeControlT() {
  if (root_ && (treeFlags & ztree::kOwnsItems)) DestroyItem(root_);
  root_ = nullptr;
}

// Passing the current root again does not destroy it, and null leaves the tree without items. The
// selection and the pending item are dropped because they may point into the old hierarchy. Before
// the window is laid out nothing is refreshed here; UpdatePlacement builds the rows later.
template <class Item>
void ZTreeControlT<Item>::SetRootItem(Item* root) {
  if (root_ && root_ != root && (treeFlags & ztree::kOwnsItems)) DestroyItem(root_);
  root_ = root;
  selection_ = nullptr;
  pending_ = nullptr;
  if (Window() && Window()->placement.laidOut) Refresh();
}

// The row height is the largest of three values: font height 16, configured height 18 and style
// metric 20 give 20. Without a painter the metric and the check box size are 0 and the configured
// height is taken unscaled, so the result can be 0 when there is no font either.
template <class Item>
void ZTreeControlT<Item>::UpdateMetrics() {
  ZStyleWindowPainter* painter = Window() && Window()->Style() ? Window()->Style()->GetWindowPainter(Window()) : nullptr;
  int32_t fontHeight = 0;
  if (ZFont* font = GetFont()) fontHeight = ZFont::GetTextExtent(*font, ZString("Ag")).y;
  bool unscaled = (listBaseFlags & kItemHeightUnscaled) != 0;
  int32_t configured = painter && !unscaled ? painter->ScaleValue(this, itemHeight, true) : itemHeight;
  int32_t metric = painter ? painter->ScaleValue(this, painter->GetMetric(ztree::kMetricItemHeight), true) : 0;
  rowHeight_ = std::max({fontHeight, configured, metric});
  checkBoxSize_ = painter ? painter->ScaleValue(this, painter->GetMetric(ztree::kMetricCheckBoxSize), true) : 0;
}

// Adds the item and its open descendants depth first, so an open item's first child directly
// follows it; FirstChildRow relies on that order. ChildrenOf is asked only for open items, so a
// closed branch is not listed on demand.
template <class Item>
void ZTreeControlT<Item>::Walk(Item* item, bool& metSelection) {
  if (item != root_ || ShowsRoot()) rows_.push_back(item);
  // Also met for a hidden root, so a selected root survives a rebuild although it has no row.
  if (item == selection_) metSelection = true;
  if (!IsOpen(item)) return;
  std::vector<Item*>& children = ChildrenOf(item);
  for (size_t i = 0; i < children.size(); ++i) Walk(children[i], metSelection);
}

template <class Item>
void ZTreeControlT<Item>::RebuildRows() {
  UpdateMetrics();
  rows_.clear();
  bool met = false;
  if (root_) Walk(root_, met);
  // The selection was not reached: it is in a closed branch or no longer in the tree. Only its
  // address was compared, so this works even when a closing hook has deleted it. The first row
  // takes its place below, without a selection event.
  if (!met) selection_ = nullptr;
  bool reset = false;
  if (!selection_ && !rows_.empty()) {
    selection_ = rows_[0];
    reset = true;
  }
  if (pending_) {
    // Cleared before the call, because EnsureItemVisible may rebuild again, which would otherwise
    // find the same item pending, or may store it anew when the height is still unknown.
    Item* p = pending_;
    pending_ = nullptr;
    EnsureItemVisible(p);
  }
  int32_t total = static_cast<int32_t>(rows_.size()) * rowHeight_;
  ZRect inner = ClientArea();
  // The page is the visible height, at most the total and at least 1. For example 30 rows of 20
  // give a total of 600; with 100 visible pixels the page is 100, the range 0 to 599 and the
  // position at most 500. An old position of 560 is pulled back to 500 when rows have gone.
  int32_t page = std::max(1, std::min(total, inner.bottom - inner.top + 1));
  int32_t position = std::max(0, std::min(scrollBar_->Position(), total - page));
  scrollBar_->SetRange(0, std::max(0, total - 1), position, page, false);
  scrollBar_->SetEnabled(total > page);
  scrollBar_->Invalidate();
  // Scrolls to the selection only when it has just fallen to the first row or the control is not
  // placed yet. Any other rebuild keeps the user's scroll position.
  if (reset || !placement.placed) {
    int32_t expected = 0;
    if (rebuildGuard_.compare_exchange_strong(expected, 1)) {
      EnsureItemVisible(selection_);
      rebuildGuard_.store(0);
    }
  }
}

template <class Item>
void ZTreeControlT<Item>::ScrollToShow(int32_t y) {
  int32_t p = scrollBar_->Position(), h = scrollBar_->PageSize();
  if (y < p || p + h < y + rowHeight_ - 1) {
    // A row above the view, or one taller than the page, is aligned by its top; a row below the
    // view is brought in at the lower end, so that the list moves as little as needed. The result
    // is then held within the scroll range.
    int32_t np = (y < p || h < rowHeight_) ? y : y + rowHeight_ - h - 1;
    if (np >= scrollBar_->Minimum()) np = std::min(np, scrollBar_->Maximum() - h + 1);
    np = std::max(np, scrollBar_->Minimum());
    if (np != p) {
      scrollBar_->SetPosition(np, true);
      scrollBar_->Invalidate();
    }
  }
}

// Opens the closed ancestors of an item that has no row, without posting openChanged. A hidden
// root has neither ancestors nor a row, so for it only a repaint follows.
template <class Item>
void ZTreeControlT<Item>::EnsureItemVisible(Item* item) {
  if (!item) return;
  if (RowOf(item) < 0) {
    bool changed = false;
    for (Item* a = item->parent; a; a = a->parent)
      if (!IsOpen(a)) {
        a->flags |= ztree::kOpen;
        changed = true;
      }
    if (changed) Refresh();
  }
  if (rowHeight_ < 1) {
    pending_ = item;
    return;
  }
  // Looked up again, since the refresh above may have given the item a row.
  int32_t row = RowOf(item);
  if (row >= 0) ScrollToShow(row * rowHeight_);
  Invalidate();
}

// Moves the view only; selection and open flags stay. The index is clamped, so with 10 rows an
// index of 25 goes to row 9.
template <class Item>
void ZTreeControlT<Item>::ScrollToRow(int32_t index) {
  if (rows_.empty()) return;
  index = std::clamp(index, 0, static_cast<int32_t>(rows_.size()) - 1);
  if (rowHeight_ < 1) {
    pending_ = rows_[index];
    return;
  }
  ScrollToShow(index * rowHeight_);
  Invalidate();
}

// The item travels as a bare address and the handler runs later, so the item has to live until the
// event has been handled.
template <class Item>
void ZTreeControlT<Item>::PostItemEvent(ZEvent<ZEventArgs32>& event, Item* item) {
  ZEventArgs32 args{nullptr, this, reinterpret_cast<int64_t>(item), 0};
  event.Post(&g_mainEventQueue, args);
}

// An index out of range is ignored rather than clamped. The key handling relies on this: Down on
// the last row asks for one row too many, and End in an empty list asks for -1.
template <class Item>
void ZTreeControlT<Item>::SelectRow(int32_t index, bool notify) {
  if (index < 0 || index >= static_cast<int32_t>(rows_.size()) || rows_[index] == selection_) return;
  selection_ = rows_[index];
  EnsureItemVisible(selection_);
  Invalidate();
  if (notify) PostSelectionChanged();
}

// Unlike SelectRow this also takes an item inside a closed branch. The selection is set first, so
// the rebuild that EnsureItemVisible may start finds it in the newly opened branch.
template <class Item>
void ZTreeControlT<Item>::SelectItem(Item* item, bool notify) {
  if (!item || item == selection_) return;
  selection_ = item;
  EnsureItemVisible(item);
  Invalidate();
  if (notify) PostSelectionChanged();
}

// Strictly below: an item is not below itself, and a null item is below nothing.
template <class Item>
bool ZTreeControlT<Item>::IsBelow(const Item* item, const Item* ancestor) const {
  for (const Item* a = item ? item->parent : nullptr; a; a = a->parent)
    if (a == ancestor) return true;
  return false;
}

// Opens or closes an item that has children; a leaf or null is ignored. Both events are posted on
// each toggle, the selection event even when the selection stayed the same.
template <class Item>
void ZTreeControlT<Item>::ToggleOpen(Item* item) {
  if (!item || !HasChildItems(item)) return;
  if (IsOpen(item)) {
    item->flags &= ~ztree::kOpen;
    // Has to come before ItemClosed: the hook may delete the children, and IsBelow reads the
    // selection's parent chain. A selection inside the closing branch moves up to the closed item.
    if (IsBelow(selection_, item)) selection_ = item;
    ItemClosed(item);
  } else {
    item->flags |= ztree::kOpen;
    // The children need rows before they can be scrolled to. The last child is shown first and the
    // item itself afterwards, so when the branch is taller than the view the opened item wins and
    // the end of its children stays out of sight.
    RebuildRows();
    std::vector<Item*>& children = ChildrenOf(item);
    if (!children.empty()) EnsureItemVisible(children.back());
    EnsureItemVisible(item);
  }
  Refresh();
  PostItemEvent(openChanged, item);
  PostSelectionChanged();
}

template <class Item>
void ZTreeControlT<Item>::ToggleCheck(Item* item) {
  if (!item || !(item->flags & ztree::kEnabled)) return;
  // Any state other than 0 goes back to 0, so a loaded state of 2 or 3 becomes unchecked on the
  // first toggle.
  uint32_t state = CheckState(item) == 0 ? 1u : 0u;
  item->flags = (item->flags & ~ztree::kCheckMask) | state;
  int32_t row = RowOf(item);
  if (row >= 0 && rowHeight_ > 0) {
    ZRect inner = ClientArea();
    // Repaints just the one row. For example row 5 at height 20 and scroll position 30 starts 70
    // pixels below the top of the client area.
    int32_t top = inner.top + row * rowHeight_ - scrollBar_->Position();
    InvalidateRect({inner.left, top, inner.right, top + rowHeight_ - 1});
  }
  PostItemEvent(checkChanged, item);
}

// Changes flags only: there is no rebuild and no event, so the caller refreshes. Opening asks
// ChildrenOf on every level, which lists the whole hierarchy below for an item type that lists on
// demand. After a close, deeper items that still exist keep their own open flags.
template <class Item>
void ZTreeControlT<Item>::SetOpenRecursive(Item* item, bool open) {
  if (!item) item = root_;
  if (!item) return;
  std::vector<Item*>& children = ChildrenOf(item);
  for (size_t i = 0; i < children.size(); ++i) {
    Item* child = children[i];
    if (open) {
      child->flags |= ztree::kOpen;
      SetOpenRecursive(child, true);
    } else if (IsOpen(child)) {
      child->flags &= ~ztree::kOpen;
      ItemClosed(child);
    }
  }
}

template <class Item>
void ZTreeControlT<Item>::SetOpenWithAncestors(Item* item, bool open, bool refresh) {
  SetOpenRecursive(item, open);
  // For null the call above has worked on the root, which has no ancestors to change.
  if (!item) return;
  bool changed = false;
  for (Item* a = item->parent; a; a = a->parent) {
    if (open != IsOpen(a)) {
      if (open)
        a->flags |= ztree::kOpen;
      else
        a->flags &= ~ztree::kOpen;
      changed = true;
    }
  }
  if (changed && refresh) Refresh();
}

// Goes through ChildrenOf, so it may list the children on demand. The index is valid only until
// the children change.
template <class Item>
int32_t ZTreeControlT<Item>::FindChildByText(Item* item, const ZString& text) {
  if (!item || text.IsEmpty()) return -1;
  std::vector<Item*>& children = ChildrenOf(item);
  for (size_t i = 0; i < children.size(); ++i) {
    ZString t = ItemText(children[i]);
    if (t.EqualsNoCase(text)) return static_cast<int32_t>(i);
  }
  return -1;
}

template <class Item>
void ZTreeControlT<Item>::ReadAttributes(ZDataItem& node) {
  ZListBase::ReadAttributes(node);
  // Without the attribute the flag keeps its present value.
  if (const ZVariant* v = node.FindAttribute(ZHashedKey("showroot"))) {
    if (v->AsBool())
      treeFlags |= ztree::kShowRoot;
    else
      treeFlags &= ~ztree::kShowRoot;
  }
}

template <class Item>
void ZTreeControlT<Item>::GetContentSize(int32_t& width, int32_t& height) {
  UpdateMetrics();
  width = std::max(width, 0);
  // Asks for room for the minimum number of rows, for example 5 rows of 20 give 100, and keeps a
  // larger height passed in. Captions are not measured, so the width is the caller's.
  height = std::max(height, minVisibleRows * rowHeight_);
}

template <class Item>
void ZTreeControlT<Item>::UpdatePlacement() {
  // The base goes first, as RebuildRows takes the page size from the client area.
  ZListBase::UpdatePlacement();
  RebuildRows();
}

template <class Item>
bool ZTreeControlT<Item>::PaintFrame(ZDrawer& drawer) {
  ZControl::PaintFrame(drawer);
  return true;
}

template <class Item>
void ZTreeControlT<Item>::PaintContent(ZDrawer& drawer) {
  if (rowHeight_ < 1) return;
  ZRect old = drawer.GetClipRect();
  ZRect inner = ClientArea();
  ZRect clip = TreeClip(old, inner);
  int32_t position = scrollBar_->Position();
  // Starts at the row under the upper edge: at position 50 with height 20 that is row 2, drawn 10
  // pixels above the client area and cut off by the clip.
  for (size_t i = static_cast<size_t>(position / rowHeight_); i < rows_.size(); ++i) {
    int32_t top = inner.top + static_cast<int32_t>(i) * rowHeight_ - position;
    if (top > clip.bottom) break;
    ZRect row{inner.left + 2, top, inner.right - 2, top + rowHeight_ - 1};
    // Each row is clipped to its own band as well, so a long caption or tall content cannot paint
    // over its neighbours.
    drawer.SetClipRect(TreeClip(clip, {inner.left, top, inner.right, top + rowHeight_ - 1}));
    PaintItem(drawer, rows_[i], row);
  }
  drawer.SetClipRect(old);
  // The keyboard's place: a frame around the selected row, or the whole list.
  if (IsFocused()) {
    ZRect focus{inner.left, inner.top, inner.right, inner.bottom};
    const int32_t at = RowOf(selection_);
    if (at >= 0) {
      const int32_t top = inner.top + at * rowHeight_ - position;
      focus = {inner.left + 1, top, inner.right - 1, top + rowHeight_ - 1};
    }
    ZColor text;
    drawer.GetStyleColor(text, 1);
    // The selected row may be scrolled out of view, so its frame is clipped to the client area.
    drawer.SetClipRect(TreeClip(old, inner));
    drawer.Rectangle(focus, text, zmode::kAlphaBlend);
    drawer.SetClipRect(old);
  }
}

template <class Item>
void ZTreeControlT<Item>::PaintItem(ZDrawer& drawer, Item* item, const ZRect& rect) {
  ZStyleWindowPainter* painter = Window()->Style() ? Window()->Style()->GetWindowPainter(Window()) : nullptr;
  if (!painter) return;
  bool enabled = IsEnabledInTree() && (item->flags & ztree::kEnabled);
  uint8_t oldState = drawer.GetStyleState();
  // Only the lowest bit changes, and the old state is put back at the end, so a disabled row does
  // not affect the next one.
  drawer.SetStyleState(static_cast<uint8_t>(enabled ? (oldState | 1) : (oldState & ~1)));
  uint32_t paintFlags = item->flags;
  // Set in a local copy only; the item's stored flags never carry the selection. A disabled item
  // is not painted as selected.
  if ((item->flags & ztree::kEnabled) && item == selection_) paintFlags |= ztree::kSelectedPaint;
  painter->PaintListItem(this, drawer, rect, paintFlags, true);
  int32_t d = DepthColumns(item);
  int32_t x0 = rect.left;
  // With the default distances, one column puts the connector at x0 + 7 and the caption at x0 +
  // 16; two columns put them at x0 + 21 and x0 + 30.
  int32_t lineX = x0 + margin + (d - 1) * indent + lineOffset;
  int32_t caption = x0 + margin + d * indent;
  int32_t middle = rect.top + rowHeight_ / 2;
  if (drawLines && d > 0) {
    // The last sibling's line ends at the middle of the row, which forms the corner; the others
    // run on to the next row.
    painter->PaintTreeLine(this, drawer, lineX, rect.top, lineX, item->next ? rect.bottom : middle);
    painter->PaintTreeLine(this, drawer, lineX, middle, caption - lineGap, middle);
  }
  if (drawLines && HasChildItems(item)) {
    // Centred on the connector: a size of 9 reaches from lineX - 4 to lineX + 4, both included.
    ZRect box{lineX - boxSize / 2, middle - boxSize / 2, lineX - boxSize / 2 + boxSize - 1,
              middle - boxSize / 2 + boxSize - 1};
    painter->PaintTreeExpander(this, drawer, box, lineX, middle, IsOpen(item));
  }
  if (drawLines) {
    int32_t x = lineX;
    // Each step up goes one column to the left. An ancestor with a later sibling needs its line
    // carried through this row, or the connector between the two siblings would have a gap. A
    // hidden root has no column, so the climb ends there.
    for (Item* a = item->parent; a; a = a->parent) {
      if (a == root_ && !ShowsRoot()) break;
      x -= indent;
      if (a->next) painter->PaintTreeLine(this, drawer, x, rect.top, x, rect.bottom);
    }
  }
  int32_t textLeft = caption;
  if (ShowsChecks() && (item->flags & ztree::kHasCheckBox)) {
    // Centred in the row: with height 20 and a box of 13 it starts 4 pixels below the row's top.
    int32_t top = rect.top + rowHeight_ / 2 - checkBoxSize_ / 2;
    ZRect box{caption, top, caption + checkBoxSize_ - 1, top + checkBoxSize_ - 1};
    painter->PaintControlCheckIcon(drawer, CheckState(item), box);
    textLeft = caption + checkBoxSize_ - 1 + checkBoxMargin;
  }
  ZContentRef content = GetItemContent(item);
  PaintTreeCaption(content, drawer, {textLeft, rect.top, rect.right, rect.bottom});
  drawer.SetStyleState(oldState);
}

template <class Item>
void ZTreeControlT<Item>::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant("Tree-control"));
  static const char* const kLines[] = {
      "<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
      "checked/unchecked.",
      "<control>Mouse-wheel</control>, <control>Up</control> and <control>Down</control> arrow keys, "
      "<control>Page Up</control> and <control> Page Down</control> move the selection.",
      "<control>Enter</control> opens/closes the selected item.",
      "<control>Space</control> checks or unchecks the selected item.",
      "<control>Home</control> key selects the topmost item, <control>End</control> selects the last one."};
  for (const char* line : kLines) node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(line);
}

// Returns false only for a point outside the client area; inside, every click is used up, even
// below the last row. The check box is tested first, then the expander, and only what is left
// selects.
template <class Item>
bool ZTreeControlT<Item>::HandleButton(ZInputEvent& event) {
  ZRect inner = ClientArea();
  // Mouse events come in window coordinates, the client area is the control's own.
  const int32_t x = event.x - placement.origin.x, y = event.y - placement.origin.y;
  if (x < inner.left || x > inner.right || y < inner.top || y > inner.bottom) return false;
  if (rowHeight_ < 1) return true;
  // Adding the scroll position turns the view offset into a list offset: 35 pixels down at
  // position 50 with height 20 is 85 / 20, row 4.
  int32_t index = (y - inner.top + scrollBar_->Position()) / rowHeight_;
  bool inRows = index >= 0 && index < static_cast<int32_t>(rows_.size());
  Item* item = inRows ? rows_[index] : nullptr;
  if (item && !IsItemUsable(item)) {
    // Only on the plain press, so the double-click event does not report the refusal again.
    if (event.type == zinput::kLeftDown) ItemRefused(item);
    return true;
  }
  if (ShowsChecks()) {
    if (item && (item->flags & ztree::kHasCheckBox)) {
      int32_t k = inner.left + margin + DepthColumns(item) * indent;
      if (x >= k && x <= k + checkBoxSize_) {
        ToggleCheck(item);
        return true;
      }
    }
    if (rows_.empty()) return true;
  }
  if (item && HasChildItems(item)) {
    // The whole indent column left of the caption counts as the expander, which is wider than the
    // painted box.
    int32_t b = inner.left + margin + (DepthColumns(item) - 1) * indent;
    if (x >= b && x <= b + indent) {
      ToggleOpen(item);
      return true;
    }
  }
  if (!item) return true;
  if (treeFlags & ztree::kSingleBranch) {
    if (treeFlags & ztree::kCloseTopLevelFirst) {
      // Closing may drop items (the directory tree does): find the clicked one again
      // by the texts of its path.
      std::vector<ZString> path;
      // Collected before closing, while the item still exists. It runs from the item upwards: for
      // a > b > c it holds c, b, a, and the loop below reads it backwards from the root down.
      for (Item* a = item; a && a != root_; a = a->parent) path.push_back(ItemText(a));
      SetOpenWithAncestors(root_, false, false);
      item = root_;
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        int32_t child = FindChildByText(item, *it);
        // A step that is no longer found ends the search, and the deepest ancestor found is used
        // instead.
        if (child < 0) break;
        item = ChildrenOf(item)[child];
      }
    }
    // Opens the item along with the way up to the root, so that it has a row after the rebuild.
    for (Item* a = item; a; a = a->parent) a->flags |= ztree::kOpen;
    RebuildRows();
    SelectItem(item, true);
    Refresh();
    ScrollToRow(index);
  } else {
    SelectRow(index, true);
    if (event.type == zinput::kLeftDoubleClick) ToggleOpen(item);
  }
  return true;
}

// Needs a selection, which OnEvent checks before calling. The row can still be -1, when the hidden
// root is selected. False leaves the key to the base class.
template <class Item>
bool ZTreeControlT<Item>::HandleKey(int32_t key) {
  Item* s = selection_;
  int32_t row = RowOf(s);
  int32_t last = static_cast<int32_t>(rows_.size()) - 1;
  switch (key) {
    case zkey::kEnter:
      if (treeFlags & ztree::kEnterGoesOn) return false;
      if (IsItemUsable(s)) ToggleOpen(s);
      return true;
    case zkey::kSpace:
      if (!IsItemUsable(s)) return true;
      if (ShowsChecks() && (s->flags & ztree::kHasCheckBox))
        ToggleCheck(s);
      else
        ToggleOpen(s);
      return true;
    case zkey::kPageUp:
    case zkey::kPageDown: {
      // Moves by the whole rows that fit: a page of 100 with height 20 gives 5. The minimum of 1
      // keeps the keys working when the view is lower than one row.
      int32_t step = rowHeight_ > 0 ? std::max(1, scrollBar_->PageSize() / rowHeight_) : 1;
      if (last >= 0) SelectRow(std::clamp(row + (key == zkey::kPageUp ? -step : step), 0, last), true);
      return true;
    }
    case zkey::kHome:
      SelectRow(0, true);
      return true;
    case zkey::kEnd:
      SelectRow(last, true);
      return true;
    case zkey::kUp:
      if (row > 0) SelectRow(row - 1, true);
      return true;
    case zkey::kDown:
      // With the hidden root selected, Down enters the list at its first row.
      SelectRow(row < 0 ? 0 : row + 1, true);
      return true;
    case zkey::kRight:
      // Opens the item; an open one hands on to its first child.
      if (row < 0 || !IsItemUsable(s) || !HasChildItems(s)) return true;
      if (!IsOpen(s)) {
        ToggleOpen(s);
      } else if (Item* first = FirstChildRow(s)) {
        SelectItem(first, true);
      }
      return true;
    case zkey::kLeft:
      // Closes the item; a closed one (or a leaf) hands back to its parent.
      if (row < 0) return true;
      if (IsItemUsable(s) && HasChildItems(s) && IsOpen(s))
        ToggleOpen(s);
      else if (s->parent && RowOf(s->parent) >= 0)
        SelectItem(s->parent, true);
      return true;
    default:
      return false;
  }
}

// Depends on the depth-first order of rows_: a first child can only be the next row, and the
// parent test rejects a following sibling. The result is null for a closed or empty item.
template <class Item>
Item* ZTreeControlT<Item>::FirstChildRow(Item* item) {
  const int32_t row = RowOf(item);
  if (row < 0 || row + 1 >= static_cast<int32_t>(rows_.size())) return nullptr;
  Item* next = rows_[row + 1];
  return next->parent == item ? next : nullptr;
}

template <class Item>
bool ZTreeControlT<Item>::HandleChar(uint16_t c) {
  Item* s = RowOf(selection_) >= 0 ? selection_ : nullptr;
  switch (c) {
    case u'+':
    case u'-':
      // Toggles only when the state differs from the wanted one: '+' acts on a closed item and '-'
      // on an open one.
      if (s && IsItemUsable(s) && HasChildItems(s) && IsOpen(s) != (c == u'+')) ToggleOpen(s);
      typed_.Clear();
      return true;
    case u'*':
      // The item with everything below it.
      if (s && IsItemUsable(s) && HasChildItems(s)) {
        // SetOpenRecursive leaves the item's own flag alone, so it is set here. A single
        // openChanged is posted for the item and none for its descendants.
        s->flags |= ztree::kOpen;
        SetOpenRecursive(s, true);
        Refresh();
        EnsureItemVisible(s);
        PostItemEvent(openChanged, s);
      }
      typed_.Clear();
      return true;
    default:
      break;
  }
  // Control characters, the space and surrogate halves do not take part in the type-ahead.
  if (c <= 32 || (c >= 0xD800 && c <= 0xDFFF) || rows_.empty()) return false;
  // Type-ahead: the characters typed in a quick run name the row to go to, looked for
  // from the selection on; one character typed again goes on to the next row with it.
  const int64_t now = ZNowMs();
  if (now - typedAt_ > kTypeAheadMs) typed_.Clear();
  typedAt_ = now;
  // Typing "a" twice keeps the run at "a" and moves on to the next match, while "a" followed by
  // "b" makes it "ab".
  const bool repeated = typed_.Length() == 1 && typed_[0] == c;
  if (!repeated) typed_.AppendChars(char16_t(c), 1);
  const int32_t n = static_cast<int32_t>(rows_.size());
  const int32_t from = std::max(RowOf(selection_), 0);
  // A single character starts after the selection, so it moves on. A longer run starts at the
  // selection, so a row that already matches stays selected as more is typed. Either way n rows
  // are tried, wrapping round at the end.
  const int32_t first = repeated || typed_.Length() == 1 ? 1 : 0;
  for (int32_t i = first; i < n + first; ++i) {
    Item* item = rows_[(from + i) % n];
    if (!IsItemUsable(item)) continue;
    ZContentRef content = GetItemContent(item);
    const ZString text = content.IsEmpty() ? ItemText(item) : content.GetText();
    // A prefix match without regard to case. The length test comes first, so a caption shorter
    // than the run cannot match.
    if (text.Length() >= typed_.Length() && text.CompareRangeNoCase(0, typed_, 0, typed_.Length()) == 0) {
      SelectItem(item, true);
      break;
    }
  }
  return true;
}

template <class Item>
int32_t ZTreeControlT<Item>::OnEvent(ZInputEvent& event) {
  // Without a root there is nothing to act on, so the base class gets each event. In the cases
  // below, 1 reports an event as handled.
  if (!root_) return ZControl::OnEvent(event);
  switch (event.type) {
    case zinput::kLeftDown:
    case zinput::kLeftDoubleClick:
      if (HandleButton(event)) return 1;
      break;
    case zinput::kMouseWheel:
      if (event.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) break;
      return scrollBar_->OnEvent(event);
    case zinput::kKeyDown:
      if (selection_ && HandleKey(event.key)) return 1;
      break;
    case zinput::kChar:
      if (selection_ && !(event.modifiers & (zinput::kCtrl | zinput::kAlt)) && HandleChar(event.character)) return 1;
      break;
    case zinput::kKeyUp:
      // Releases are used up for the same keys that HandleKey takes on the press. Enter goes on
      // here exactly when its press did.
      if (event.key == zkey::kEnter && (treeFlags & ztree::kEnterGoesOn)) break;
      switch (event.key) {
        case zkey::kEnter: case zkey::kSpace: case zkey::kPageUp: case zkey::kPageDown:
        case zkey::kEnd: case zkey::kHome: case zkey::kUp: case zkey::kDown: case zkey::kLeft: case zkey::kRight:
          return 1;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return ZControl::OnEvent(event);
}

// Gives cursor 4 over a check box or an expander. The zones repeat those of HandleButton, so the
// two have to change together. The point is compared with the client area directly, without
// subtracting the origin as HandleButton does.
template <class Item>
int32_t ZTreeControlT<Item>::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  ZRect inner = ClientArea();
  if (root_ && rowHeight_ > 0 && point.x >= inner.left && point.x <= inner.right && point.y >= inner.top &&
      point.y <= inner.bottom) {
    int32_t index = (point.y - inner.top + scrollBar_->Position()) / rowHeight_;
    if (index >= 0 && index < static_cast<int32_t>(rows_.size())) {
      Item* item = rows_[index];
      int32_t k = inner.left + margin + DepthColumns(item) * indent;
      if (ShowsChecks() && (item->flags & ztree::kHasCheckBox) && point.x >= k && point.x <= k + checkBoxSize_) return 4;
      int32_t b = k - indent;
      if (HasChildItems(item) && point.x >= b && point.x <= b + indent) return 4;
    }
  }
  return ZControl::GetCursorAt(point, custom);
}

// Writes the texts from the top level down to the selection. A selected root gives a "selected"
// node without items, which LoadState reads as the root.
template <class Item>
void ZTreeControlT<Item>::SaveSelectionPath(ZDataItem& node) {
  if (!selection_) return;
  std::vector<ZString> texts;
  for (Item* a = selection_; a && a != root_; a = a->parent) {
    ZString t = ItemText(a);
    if (!t.IsEmpty()) texts.push_back(t);
  }
  ZDataItem* selected = node.AddSubItem(ZString("selected"));
  for (auto it = texts.rbegin(); it != texts.rend(); ++it)
    selected->AddSubItem(ZString("item"))->SetAttribute(ZHashedKey("id"), ZVariant(*it));
}

template <class Item>
bool ZTreeControlT<Item>::SaveItemState(Item* item, ZDataItem& node) {
  bool wrote = false;
  if (ShowsChecks() && CheckState(item) != 0) {
    node.SetAttribute(ZHashedKey("check"), ZVariant(int32_t{1}));
    wrote = true;
  }
  if (IsOpen(item)) {
    node.SetAttribute(ZHashedKey("open"), ZVariant(int32_t{1}));
    wrote = true;
  } else if (!ShowsChecks()) {
    // Without check boxes a closed item holds nothing to save, and the open flags below it are
    // given up. With them the walk goes on, since a closed branch may contain checked items.
    return false;
  }
  std::vector<Item*>& children = ChildrenOf(item);
  for (size_t i = 0; i < children.size(); ++i) {
    Item* child = children[i];
    ZString text = ItemText(child);
    if (text.IsEmpty()) continue;
    ZDataItem* sub = node.AddSubItem(ZString("item"));
    // The node is needed before it is known whether the child has anything to save, so it is
    // removed again when nothing was written.
    if (SaveItemState(child, *sub)) {
      sub->SetAttribute(ZHashedKey("id"), ZVariant(text));
      wrote = true;
    } else {
      node.DeleteSubItem(sub);
    }
  }
  return wrote;
}

template <class Item>
bool ZTreeControlT<Item>::SaveState(ZDataItem& item) {
  item.Clear();
  bool wrote = ZControl::SaveState(item);
  if (selection_) {
    SaveSelectionPath(item);
    wrote = true;
  }
  if (root_) {
    // A hidden root has no expander to open it, and SaveItemState would skip everything below a
    // closed one when there are no check boxes.
    if (!ShowsRoot()) root_->flags |= ztree::kOpen;
    SaveItemState(root_, item);
  }
  return wrote;
}

template <class Item>
void ZTreeControlT<Item>::ResetItemStates(Item* item) {
  item->flags &= ~(ztree::kOpen | (ShowsChecks() ? ztree::kCheckMask : 0u));
  // Uses the children field rather than ChildrenOf, so resetting does not list items on demand.
  for (Item* child : item->children) ResetItemStates(child);
}

// A missing "open" attribute means closed, matching what SaveItemState leaves out. Saved children
// that no longer exist are skipped, and children without a saved node keep the state they had
// after the reset.
template <class Item>
void ZTreeControlT<Item>::LoadItemState(Item* item, ZDataItem& node) {
  if (ShowsChecks()) {
    int32_t check = node.GetAttributeInt(ZHashedKey("check"), 0) & 3;
    item->flags = (item->flags & ~ztree::kCheckMask) | static_cast<uint32_t>(check);
  }
  if (node.GetAttributeInt(ZHashedKey("open"), 0) != 0)
    item->flags |= ztree::kOpen;
  else
    item->flags &= ~ztree::kOpen;
  for (ZDataItem* sub = node.FirstSubItem(); sub; sub = sub->Next()) {
    if (!(sub->Name() == "item")) continue;
    int32_t index = FindChildByText(item, sub->GetAttributeText(ZHashedKey("id"), ZString()));
    if (index >= 0) LoadItemState(ChildrenOf(item)[index], *sub);
  }
  // Comes after the loop, because the hook may delete the children that the loop has just looked
  // up.
  if (!IsOpen(item)) ItemClosed(item);
}

template <class Item>
void ZTreeControlT<Item>::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  if (!root_) return;
  // Dropped first, since the closing hooks called during the restore may delete the selected item.
  selection_ = nullptr;
  ResetItemStates(root_);
  LoadItemState(root_, item);
  if ((treeFlags & ztree::kSingleBranch) && root_) {
    // Single-branch trees start with all top-level items closed; showing the restored selection
    // below reopens just the branch that leads to it.
    for (Item* child : ChildrenOf(root_))
      if (IsOpen(child)) {
        child->flags &= ~ztree::kOpen;
        ItemClosed(child);
      }
  }
  // The restore may have closed the hidden root, and then no row at all would show.
  if (!ShowsRoot()) root_->flags |= ztree::kOpen;
  Refresh();
  ZDataItem* selected = item.FindSubItem(ZString("selected"));
  if (!selected) selected = item.AddSubItem(ZString("selected"));
  Item* at = root_;
  for (ZDataItem* sub = selected->FirstSubItem(); sub; sub = sub->Next()) {
    if (!(sub->Name() == "item")) continue;
    int32_t index = FindChildByText(at, sub->GetAttributeText(ZHashedKey("id"), ZString()));
    // When part of the path is gone, the selection ends at the deepest item that still exists.
    if (index < 0) break;
    at = ChildrenOf(at)[index];
  }
  // The refresh above has already selected the first row where there is one, so the event is
  // posted only when the restored item differs from it.
  if (at != selection_) {
    selection_ = at;
    EnsureItemVisible(at);
    Invalidate();
    PostSelectionChanged();
  }
}
