/*
 * Runs a row of items that can each open a popup menu. Two fields carry the state: highlighted_,
 * below 0 when there is no current item, and open_, set while the bar shows menus. Mouse and key
 * input ends in SetHighlightedItem, which closes the old menu before it moves the highlight, and
 * ShowItemMenu then places and shows the new one. Item rectangles are summed from stored sizes, so
 * MeasureItems has to run before they are used. A menu that ends reports back through OnEvent.
 */
#include "gui/lists/menu_bar.h"

#include <algorithm>
#include <climits>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/controls/content_control.h"
#include "gui/lists/popup_menu.h"
#include "gui/factory/element_registry.h"
#include "gui/lists/list_item.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

namespace {
constexpr int32_t kMetricLeft = 15, kMetricRight = 16, kMetricOverlap = 17;
}  // namespace

ZMenuBar::ZMenuBar(ZControl* parent, const ZString& id) : ZControl(parent, id) { SetControlType(ZControlType::kMenuBar); }

ZMenuBar::~ZMenuBar() {
  // Deleting an item destroys its menu too. This happens here, before the base destructor, while
  // the bar that is the parent of the menus it read still stands.
  for (Entry& e : items_) delete e.item;
  items_.clear();
}

// The new item takes over the menu, which may be null for an item that opens nothing. Its size
// stays 0 by 0 until the bar is measured, hence the request for a new layout.
void ZMenuBar::AddItem(const ZContentRef& content, ZPopupMenu* menu) {
  auto* item = new ZListItem(content, 0);
  item->SetSubmenu(menu);
  items_.push_back({item, 0x3, {0, 0}});
  RequestRelayout();
}

// Null stands for an index outside the bar, an item without a submenu and a submenu that is not a
// popup menu, so callers need only one test.
ZPopupMenu* ZMenuBar::ItemMenu(int32_t index) const {
  if (index < 0 || index >= ItemCount()) return nullptr;
  return dynamic_cast<ZPopupMenu*>(items_[size_t(index)].item->Submenu());
}

void ZMenuBar::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  const ZString itemName("item");
  for (ZDataItem* child = node.FirstSubItem(); child; child = child->Next()) {
    if (!child->Name().EqualsNoCase(itemName)) continue;
    ZPopupMenu* menu = nullptr;
    ZContentRef content;
    ZContentControl::ReadContent(content, *child);
    // An item gets a menu only when it has items nested inside it; otherwise it is added without
    // one.
    if (child->FindSubItem(itemName)) {
      menu = new ZPopupMenu(this, ZString());
      // Owned by the item before it reads, so a failing definition leaks nothing.
      AddItem(content, menu);
      menu->ReadItems(*child, 1);
    } else {
      AddItem(content, nullptr);
    }
  }
}

ZDrawer& ZMenuBar::MeasuringDrawer() {
  if (!measureDrawer_) {
    measureTarget_ = std::make_unique<ZBitmap>();
    measureDrawer_ = std::make_unique<ZDrawerToZBitmap>(*measureTarget_, MakeStyleContext());
  }
  return *measureDrawer_;
}

void ZMenuBar::MeasureItems(int32_t rowHeight) {
  ZDrawer& d = MeasuringDrawer();
  for (Entry& e : items_) {
    ZContentRef* ref = e.item->GetContentRef();
    ZContent& c = ref->MakeWritable();
    c.definitionAlignment = 0;  // "center,center"
    ZPoint s = ::GetContentSize(*ref, d);
    // An item lower than the row may trade width for height: its width becomes what it needs at
    // the row's height, but never less than its natural width. With a row height of 0 this step is
    // skipped and the natural sizes remain.
    if (s.y < rowHeight && IsContentWrappable(*ref)) {
      s.x = std::max(s.x, GetContentWidthForHeight(*ref, d, rowHeight));
      s.y = rowHeight;
    }
    e.size = s;
  }
}

// Without a style painter the metrics count as 0, and items then lie side by side without padding.
int32_t ZMenuBar::Spacing(int32_t index) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  return p ? p->GetMetric(index) : 0;
}

ZRect ZMenuBar::ItemRect(int32_t index) {
  if (index < 0 || index >= ItemCount()) return {0, 0, -1, -1};
  const ZRect& client = placement.clientRect;
  const int64_t sides = int64_t(Spacing(kMetricLeft)) + Spacing(kMetricRight);
  // Edges are inclusive and neighbours overlap by the third metric. With side metrics of 5 and 5,
  // an overlap of 1, a client starting at 0 and widths of 40 and 30, the items cover 0 to 49 and
  // 49 to 88. The sums are in 64 bits and clamped at the end, so very wide contents cannot
  // overflow.
  int64_t left = client.left;
  for (int32_t i = 0; i < index; ++i) left += items_[size_t(i)].size.x + sides - Spacing(kMetricOverlap);
  const int64_t right = left + items_[size_t(index)].size.x + sides - 1;
  auto held = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {held(left), client.top, held(right), client.bottom};
}

int32_t ZMenuBar::ItemAtPoint(int32_t x, int32_t y) {
  if (items_.empty()) return -1;
  const ZRect& client = placement.clientRect;
  if (y < client.top || y > client.bottom) return -1;
  // Where two items overlap, the one with the lower index gets the point.
  for (int32_t i = 0; i < ItemCount(); ++i) {
    ZRect r = ItemRect(i);
    if (x >= r.left && x <= r.right) return i;
  }
  return -1;
}

void ZMenuBar::CloseOpenMenu() {
  // The open menu is found through highlighted_, so this has to be called before the highlight
  // changes.
  ZPopupMenu* menu = open_ ? ItemMenu(highlighted_) : nullptr;
  if (menu && menu->IsNativeWindowVisible()) {
    menu->CloseChainBelow();
    ZTopLevel::DestroyWindow(menu);
  }
  open_ = false;
  popupOwnerMark = false;
}

void ZMenuBar::SetHighlightedItem(int32_t index) {
  const bool wasOpen = open_;
  if (index != highlighted_ || !open_) {
    CloseOpenMenu();
    // The old and the new item are both repainted, because each changes its look.
    if (highlighted_ >= 0) InvalidateRect(ItemRect(highlighted_));
    highlighted_ = index;
    if (index >= 0) InvalidateRect(ItemRect(index));
    ExecuteOnChange(this);
  }
  // A bar that had a menu open opens the new item's in its place.
  if (wasOpen) open_ = true;
  ShowItemMenu(index);
}

void ZMenuBar::ShowItemMenu(int32_t index) {
  // Landing on an item without a menu, or on no item, also ends the open state, so the next item
  // highlighted does not open its menu by itself.
  ZPopupMenu* menu = ItemMenu(index);
  if (!open_ || !menu) {
    if (!menu) open_ = false;
    return;
  }
  menu->InheritStyle(this);
  menu->ComputeMinimalSize();
  const ZRect r = ItemRect(index);
  const ZPoint screen = GetScreenPosition();
  const ZPoint at{screen.x + r.left, screen.y + placement.size.y};
  ZNativeWindowSystemCore* ws = ZWindows::Get() ? ZWindows::Get()->WindowSystem() : nullptr;
  menu->placement.position = at;
  if (ws && ws->HasNativeWindow(menu)) ws->MoveWindow(menu, at);
  // The previous choice is cleared, so that a menu shown again does not still report it.
  menu->chosenItem = nullptr;
  menu->chosenValue = -1;
  menu->embedder = this;
  ZTopLevel::ShowWindow(menu);
  menu->UpdateWindowNow();
  open_ = true;
  // The mouse keeps reaching the bar under its open menu.
  popupOwnerMark = true;
}

void ZMenuBar::SetHighlightedRow(int32_t row) {
  // Leaving the bar for its open menu keeps the menu.
  if (row < 0 && open_) return;
  if (row == highlighted_ && (open_ || row < 0)) return;
  SetHighlightedItem(row);
}

void ZMenuBar::ActivateHighlightedRow() {
  if (highlighted_ < 0) return;
  if (open_) {
    // A second press on the open item closes its menu.
    CloseOpenMenu();
    return;
  }
  open_ = true;
  // If the item has no menu, this call sets open_ back to false.
  ShowItemMenu(highlighted_);
}

ZPoint ZMenuBar::RowSize(int32_t row) {
  return row >= 0 && row < ItemCount() ? items_[size_t(row)].size : ZPoint{0, 0};
}

uint32_t ZMenuBar::RowFlags(int32_t row) { return row >= 0 && row < ItemCount() ? items_[size_t(row)].flags : 0; }

void ZMenuBar::LayoutRows(int32_t clientWidth) {
  (void)clientWidth;
  // Measures again, now with the real row height, so that wrappable items can take the height the
  // bar was given.
  MeasureItems(placement.clientRect.Height());
}

void ZMenuBar::GetExtraBorders(int32_t& x, int32_t& y) {
  // Height 0 asks for the natural sizes, since the bar's own height is not settled while its
  // borders are worked out.
  MeasureItems(0);
  ZMenuOverrides::BarExtraBorders(*this, x, y);
}

void ZMenuBar::UpdatePlacement() {
  ZControl::UpdatePlacement();
  ZMenuOverrides::BarUpdatePlacement(*this, *this);
}

void ZMenuBar::PaintBarRow(ZDrawer& drawer, int32_t row) {
  const ZRect r = ItemRect(row);
  if (r.IsEmpty()) return;
  if (ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this))
    p->PaintMenuBarItem(this, drawer, r, row == highlighted_, IsEnabledInTree());
  // Takes the side metrics off again, which leaves exactly the measured width: an item from 49 to
  // 88 with 5 on each side paints its content from 54 to 83, 30 wide.
  const ZRect content{r.left + Spacing(kMetricLeft), r.top, r.right - Spacing(kMetricRight), r.bottom};
  ::PaintContent(*items_[size_t(row)].item->GetContentRef(), drawer, content, -1, 255);
}

int32_t ZMenuBar::OnEvent(ZInputEvent& event) {
  if (event.type == zinput::kMenuClosed) {
    // The item's chain ended: its window goes, the highlight stays.
    if (auto* menu = dynamic_cast<ZPopupMenu*>(event.otherWindow)) ZTopLevel::DestroyWindow(menu);
    open_ = false;
    popupOwnerMark = false;
    // The focus the menu had comes back to the bar's window.
    if (Window()->IsNativeWindowVisible()) Window()->ActivateWindow();
    Invalidate();
    return 1;
  }
  if (event.type == zinput::kKeyDown && (event.key == zkey::kLeft || event.key == zkey::kRight) && ItemCount() > 0) {
    // Keys an item's menu handed on: the neighbouring item, its menu open.
    const int32_t n = ItemCount();
    // Going left adds n - 1 instead of subtracting 1, which keeps the sum from going negative
    // before the remainder. With three items, left from item 0 gives 2 % 3 = 2 and right from item
    // 2 gives 3 % 3 = 0.
    const int32_t next = ((highlighted_ < 0 ? 0 : highlighted_) + (event.key == zkey::kLeft ? n - 1 : 1)) % n;
    const bool wasOpen = open_;
    SetHighlightedItem(next);
    // The new menu is activated only if one was open before, so that browsing with the keys goes
    // on inside it. The neighbour may have no menu, hence the second test.
    if (wasOpen && ItemMenu(next)) ItemMenu(next)->ActivateWindow();
    return 1;
  }
  return ZMenuOverrides::BarOnEvent(*this, *this, event);
}

// --- the definition key ------------------------------------------------------------------

namespace {

ZControl* MenuBar(ZControl* parent) { return new ZMenuBar(parent, ZString()); }

}  // namespace

void RegisterMenuControls() {
  static const ZElementCreatorRow rows[] = {{"menubar", MakeCreator<MenuBar>}};
  SupplyElementCreators(rows);
}
