/*
 * Shows list rows as popup windows and links open ones into a chain, parent_ pointing up and
 * openSubmenu_ down. The root stands for the whole chain: it keeps the choice and the embedder,
 * and results are delivered from it. Input passes through the shared popup rules and returns here
 * as a highlight change, an opened submenu or an activated row. Closing works from the submenus up
 * to the root, and the outcome is posted to the main event queue, so handlers run after the
 * closing code. Position starts a fresh chain and therefore belongs before Show.
 */
#include "gui/lists/popup_menu.h"

#include <algorithm>
#include <climits>

#include "core/exception.h"
#include "data/data_item.h"
#include "graphics/core/alpha_mask.h"
#include "gui/content/content.h"
#include "gui/content/names_p.h"
#include "gui/controls/button.h"
#include "gui/lists/menu_bar.h"
#include "gui/controls/scroll_bar.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

namespace {

// What the menu's deliveries carry in their value2.
constexpr int64_t kDeliverChoice = 1, kDeliverClosed = 2;
// The standard icon the style draws as the submenu arrow ("righttriangle").
constexpr int32_t kArrowIcon = 8;

ZNativeWindowSystemCore* WindowSystem() {
  ZWindows* w = ZWindows::Get();
  return w ? w->WindowSystem() : nullptr;
}

bool HasNative(ZControl* c) {
  ZNativeWindowSystemCore* ws = WindowSystem();
  return ws && ws->HasNativeWindow(c);
}

// Moves the point so that the extent stays inside the work area, the left and top
// edges winning.
ZPoint KeepInside(ZPoint at, ZPoint extent, const ZRect& wa) {
  // An empty area means that no monitor is known, and the point stays as it is.
  if (wa.IsEmpty()) return at;
  // 64 bits, so that adding the extent to a point near the int32_t limit cannot overflow.
  int64_t x = at.x, y = at.y;
  // Edges are inclusive: 100 wide at x 750 ends at 849, and with a work area ending at 799 it
  // moves by 50 to x 700.
  int64_t right = x + extent.x - 1, bottom = y + extent.y - 1;
  if (right > wa.right) x -= right - wa.right;
  if (bottom > wa.bottom) y -= bottom - wa.bottom;
  // Runs after the right and bottom corrections, so a menu larger than the area keeps its start
  // visible and runs over the far edge.
  x = std::max<int64_t>(x, wa.left);
  y = std::max<int64_t>(y, wa.top);
  return {int32_t(x), int32_t(y)};
}

// The menu at a screen point inside the work area of the monitor holding it.
void MoveInside(ZControl* menu, ZPoint at) {
  ZNativeWindowSystemCore* ws = WindowSystem();
  // The minimal size counts here because a menu that was just measured may not have its final size
  // yet.
  const ZPoint extent{std::max(menu->placement.size.x, menu->placement.minimalSize.x),
                      menu->placement.minimalSize.y > 0 ? menu->placement.minimalSize.y : menu->placement.size.y};
  ZRect wa = ws ? ws->GetWorkAreaAt(&at) : ZRect();
  at = KeepInside(at, extent, wa);
  // Stored even without a native window; one that exists is moved as well.
  menu->placement.position = at;
  if (ws && ws->HasNativeWindow(menu)) ws->MoveWindow(menu, at);
}

}  // namespace

// --- construction and rows -----------------------------------------------------------

ZPopupMenu::ZPopupMenu(ZControl* owner, const ZString& id) : ZListBox(nullptr, id) {
  flags.autoSaveState = false;
  moveToScreenCenter = false;
  saveWindowPos = false;
  saveWindowSize = false;
  SetControlType(ZControlType::kMenu);
  SetModel(new ZListModel(), true);
  listFlags |= kSelectOnMove | kSkipDisabled;
  listBaseFlags |= kItemHeightUnscaled;
  ZTopLevel::CreateWindow(this, owner, ZString(), 0, {0, 0}, {0, 0}, 0, 0);
  SetCaptionType(0);
  // The highlight drives the submenus: OnHighlightChanged opens the new row's submenu or closes
  // the old one.
  selectionChanged.Connect(this, &ZPopupMenu::OnHighlightChanged);
  deliver_.Connect(this, &ZPopupMenu::OnDeliver);
  scrollBar_->SetVisible(false);
  auto* bottom = new ZSideLayout(this, ZSideLayout::kBottom);
  closeButton_ = new ZButton(this, ZString("Close"), ZStandardButtonKind::kClose);
  // The keys stay with the rows; a press ends the whole chain without a choice.
  closeButton_->flags.tabStop = false;
  closeButton_->modalValue = 0;
  closeButton_->buttonClickEvent.Connect(this, &ZPopupMenu::OnCloseClicked);
  bottom->AddControlAndResetPlacement(closeButton_);
}

void ZPopupMenu::OnCloseClicked(ZEventArgs32*) {
  // A click that arrives when the menu is already hidden must not end the chain a second time.
  if (IsNativeWindowVisible()) CancelChain();
}

ZPopupMenu::~ZPopupMenu() {
  ZDialogRows::ForgetContextMenu(this);
  // A parent still linked to this menu forgets it.
  if (parent_ && parent_->openSubmenu_ == this) parent_->openSubmenu_ = nullptr;
  // An open submenu would otherwise keep a pointer to this destroyed menu, which Root() would
  // follow.
  for (ZPopupMenu* m = openSubmenu_; m; m = m->openSubmenu_)
    if (m->parent_ == this) m->parent_ = nullptr;
}

void ZPopupMenu::AddItem(ZListItem* item) {
  if (!item) return;
  Model()->Append(item);
  Invalidate();
}

ZListItem* ZPopupMenu::AddItem(const ZString& text, int32_t icon, int64_t value) {
  auto* item = new ZListItem(text, icon, value);
  AddItem(item);
  return item;
}

void ZPopupMenu::AddItem(const ZContentRef& content, int64_t value) { AddItem(new ZListItem(content, value)); }

// The new menu is tied to its row only; it joins the chain when OpenSubmenu sets its parent_.
ZPopupMenu* ZPopupMenu::AddSubmenu(const ZString& text, int32_t icon, int64_t value) {
  ZListItem* row = AddItem(text, icon, value);
  auto* submenu = new ZPopupMenu(this, ZString());
  row->SetSubmenu(submenu);
  return submenu;
}

void ZPopupMenu::AddSeparator() {
  // A separator does not become the first row.
  if (GetCount() == 0) return;
  ZContentRef content;
  SetRichText(content.MakeWritable(), ZString("<hline>"));
  auto* row = new ZListItem(content, 0);
  // Disabled, so that ActivateHighlightedRow ignores it. It still counts as a row: after "Open"
  // and a separator, "Quit" has index 2.
  row->SetEnabled(false);
  AddItem(row);
}

ZListItem* ZPopupMenu::Item(int32_t row) const { return dynamic_cast<ZListItem*>(GetItem(row)); }

// Takes any index, -1 included, so callers can pass Selected() unchecked.
ZPopupMenu* ZPopupMenu::SubmenuOf(int32_t row) const {
  ZListItem* item = IsValidIndex(row) ? Item(row) : nullptr;
  return item ? dynamic_cast<ZPopupMenu*>(item->Submenu()) : nullptr;
}

bool ZPopupMenu::AnyRowHasSubmenu() const {
  for (int32_t i = 0, n = GetCount(); i < n; ++i)
    if (SubmenuOf(i)) return true;
  return false;
}

// --- definitions ---------------------------------------------------------------------

void ZPopupMenu::ReadAttributes(ZDataItem& node) {
  ZListBox::ReadAttributes(node);
  ReadItems(node, 1);
}

namespace {
[[noreturn]] void TooDeep() {
  // The words and code of the XML reader's own nesting limit.
  ZException::Throw(ZString("Invalid file contents. Elements are nested too deeply."), 256);
}
}  // namespace

void ZPopupMenu::ReadItems(ZDataItem& node, int32_t depth) {
  // Each level is a window of its own: a hostile definition must not open thousands.
  if (depth > kMaxDepth) TooDeep();
  const ZString itemName("item");
  for (ZDataItem* child = node.FirstSubItem(); child; child = child->Next()) {
    if (!child->Name().EqualsNoCase(itemName)) continue;
    ZString text = child->GetAttributeText(ZHashedKey("text"), ZString());
    // -1 stands for a missing icon attribute, while an empty or unknown name gives 0.
    int32_t icon = -1;
    if (child->FindAttribute(ZHashedKey("icon"))) {
      ZString name = child->GetAttributeText(ZHashedKey("icon"), ZString());
      const int32_t found = name.IsEmpty() ? 0 : kv::gui_internal::StdIconIndex(name);
      icon = found < 1 ? 0 : found;
    }
    const int64_t value = child->GetAttributeInt64(ZHashedKey("id"), 0);
    ZListItem* row = AddItem(text, icon, value);
    if (child->FindSubItem(itemName)) {
      // Checked before the submenu is made, so the refused level creates no window.
      if (depth >= kMaxDepth) TooDeep();
      auto* submenu = new ZPopupMenu(this, ZString());
      row->SetSubmenu(submenu);
      submenu->ReadItems(*child, depth + 1);
    }
  }
}

// --- placement -----------------------------------------------------------------------

void ZPopupMenu::Position(ZControl* styleSource) {
  if (styleSource) InheritStyle(styleSource);
  auto place = [this] {
    ZNativeWindowSystemCore* ws = WindowSystem();
    ZPoint at{0, 0};
    if (ws && ws->HasNativeWindow(this)) at = ws->GetCursorScreenPosition();
    MoveInside(this, at);
  };
  // Placed twice: the first call brings the window to the pointer's monitor, whose work area
  // ZDropDownMenu reads while measuring; the second keeps the newly measured size inside that
  // area.
  place();
  ComputeMinimalSize();
  place();
  // The last choice and all links are dropped, so whoever embeds the menu has to set embedder
  // after this call.
  chosenItem = nullptr;
  chosenValue = -1;
  openSubmenu_ = nullptr;
  parent_ = nullptr;
  embedder = nullptr;
}

// --- the chain -----------------------------------------------------------------------

ZPopupMenu* ZPopupMenu::Root() {
  ZPopupMenu* m = this;
  // Bounded: a chain never holds more menus than a definition may nest, nor loops.
  for (int32_t guard = 0; m->parent_ && guard < 1 << 16; ++guard) m = m->parent_;
  return m;
}

void ZPopupMenu::CloseChainBelow() {
  ZPopupMenu* m = openSubmenu_;
  // Unlinked before the windows go, so that events raised by their closing no longer find them in
  // this chain.
  openSubmenu_ = nullptr;
  while (m) {
    ZPopupMenu* next = m->openSubmenu_;
    m->openSubmenu_ = nullptr;
    // Out of the chain: what reaches it from now on is no longer the chain's.
    m->parent_ = nullptr;
    ZTopLevel::DestroyWindow(m);
    m = next;
  }
}

void ZPopupMenu::CloseChain(int32_t result) {
  CloseChainBelow();
  EndRoot(result);
}

// Meant for the root. An embedded menu is not hidden here: its embedder gets the posted record and
// acts on it.
void ZPopupMenu::EndRoot(int32_t result) {
  if (embedder) {
    Deliver(kDeliverClosed, result);
    return;
  }
  if (!HasNative(this)) return;
  modalResult = result;
  EndModal(result);
}

ZPoint ZPopupMenu::SubmenuPoint(ZPopupMenu& submenu, int32_t row) {
  (void)submenu;
  const ZPoint screen = GetScreenPosition();
  // The submenu starts at this menu's right edge, level with the row: a menu at (100, 50), 120
  // wide, with the row's top at 40 gives (220, 90).
  return {screen.x + placement.size.x, screen.y + GetItemRect(row).top};
}

void ZPopupMenu::OpenSubmenu(ZPopupMenu* submenu, int32_t row) {
  // Moving within the same row leaves its submenu open; a null submenu with none open ends here
  // too.
  if (submenu == openSubmenu_) return;
  // A menu has at most one open submenu, so the former one closes with everything below it.
  CloseChainBelow();
  openSubmenu_ = submenu;
  if (!submenu) return;
  // The order matters: the style decides the measured size, and the size decides how far
  // MoveInside shifts the menu.
  submenu->InheritStyle(this);
  submenu->ComputeMinimalSize();
  MoveInside(submenu, SubmenuPoint(*submenu, row));
  submenu->chosenItem = nullptr;
  submenu->openSubmenu_ = nullptr;
  // Both links are set before the window shows, so ChainHolds counts a focus change caused by
  // showing it as inside the chain.
  submenu->parent_ = this;
  ZTopLevel::ShowWindow(submenu);
  // Takes the activation back, so the keys stay with this menu; OpenHighlightedSubmenu hands them
  // on when the submenu was opened by key.
  ActivateWindow();
}

void ZPopupMenu::OpenRowSubmenu(int32_t row) {
  ZPopupMenu* submenu = SubmenuOf(row);
  // Null for a plain or disabled row, which closes the submenu of the row highlighted before.
  OpenSubmenu(submenu && (GetItemState(row) & ZListItemBase::kEnabled) ? submenu : nullptr, row);
}

void ZPopupMenu::OnHighlightChanged(ZEventArgs24*) {
  // Only while shown: a highlight set before the menu opens opens nothing.
  if (!isOpen && !IsNativeWindowVisible()) return;
  OpenRowSubmenu(Selected());
}

void ZPopupMenu::ListBoxSelectByInput(const ZInputEvent& event, int32_t index) {
  // Read first, because the list's selection below may change it.
  const int32_t before = Selected();
  ZListBox::SelectByInput(event, index);
  // The mouse over the row that was highlighted already (the list takes a move as a
  // press) changes nothing, yet its submenu opens.
  if (event.type == zinput::kLeftDown && index == before && index == Selected()) OpenRowSubmenu(index);
}

void ZPopupMenu::ActivateHighlightedRow() {
  const int32_t row = Selected();
  if (GetCount() == 0 || !IsValidIndex(row)) return;
  const bool enabled = (GetItemState(row) & ZListItemBase::kEnabled) != 0;
  if (ZPopupMenu* submenu = SubmenuOf(row)) {
    // A disabled row only closes what is open.
    OpenSubmenu(enabled ? submenu : nullptr, row);
    return;
  }
  if (!enabled) return;
  ZListItem* item = Item(row);
  ZPopupMenu* root = Root();
  // The choice is kept in the root, even when the row belongs to a submenu several levels down.
  root->chosenItem = item;
  // A row that is not a ZListItem has no value of its own and reports its index.
  root->chosenValue = item ? item->UserValue() : row;
  // Copied before closing, since a Position call made meanwhile would reset chosenValue to -1.
  const int64_t value = root->chosenValue;
  root->CloseChain(1);
  // Posted after CloseChain, so in an embedded menu the closed record is queued ahead of the
  // choice.
  root->Deliver(kDeliverChoice, value);
}

bool ZPopupMenu::OpenHighlightedSubmenu() {
  const int32_t row = Selected();
  ZPopupMenu* submenu = SubmenuOf(row);
  if (!submenu) return false;
  // True without opening anything: the row has a submenu, so the key must not go on to the bar.
  if (!(GetItemState(row) & ZListItemBase::kEnabled)) return true;
  OpenSubmenu(submenu, row);
  submenu->ActivateWindow();
  return true;
}

bool ZPopupMenu::CloseAsSubmenu() {
  ZPopupMenu* parent = parent_;
  if (!parent) return false;
  // The parent becomes active while this menu is still linked, so the focus stays within the chain
  // and does not close it.
  parent->ActivateWindow();
  if (parent->openSubmenu_ == this) parent->openSubmenu_ = nullptr;
  parent_ = nullptr;
  CloseChainBelow();
  ZTopLevel::DestroyWindow(this);
  return true;
}

void ZPopupMenu::ForwardToBar(ZInputEvent& key) {
  // The key is dropped when the root is not embedded in a menu bar.
  if (auto* bar = dynamic_cast<ZMenuBar*>(Root()->embedder)) bar->OnEvent(key);
}

void ZPopupMenu::CancelChain() {
  ZPopupMenu* root = Root();
  // The result 2 marks a cancelled chain, where a choice ends with 1; no choice is posted.
  root->chosenValue = -1;
  root->CloseChain(2);
}

bool ZPopupMenu::ChainHolds(ZControl* window) {
  // Focus that goes to no known window counts as leaving the chain.
  if (!window) return false;
  int32_t guard = 0;
  for (ZPopupMenu* m = Root(); m && guard < 1 << 16; m = m->openSubmenu_, ++guard)
    if (m == window) return true;
  return false;
}

void ZPopupMenu::CloseChainOnFocusLoss(ZControl* newFocus) {
  ZPopupMenu* root = Root();
  // A focus record that arrives after the chain ended changes nothing.
  if (!IsNativeWindowVisible() || !root->IsNativeWindowVisible()) return;
  // An embedded chain outlives a focus loss; its embedder decides when it closes.
  if (root->embedder || ChainHolds(newFocus)) return;
  chosenValue = -1;
  root->chosenValue = -1;
  root->CloseChain(2);
}

// --- the menu's own events -------------------------------------------------------------

void ZPopupMenu::Deliver(int64_t kind, int64_t value) {
  // The value travels in value and the kind in value2, which OnDeliver uses to tell a choice from
  // a closing.
  ZEventArgs32 args{nullptr, this, value, kind};
  deliver_.Post(&g_mainEventQueue, args);
}

void ZPopupMenu::OnDeliver(ZEventArgs32* args) {
  // Handlers may replace this menu as the open popup: it waits until they return.
  ++handlersRunning;
  // Lowers the count on each way out, early returns and exceptions included.
  struct Leave {
    int32_t& count;
    ~Leave() { --count; }
  } leave{handlersRunning};
  if (args->value2 == kDeliverClosed) {
    // The embedder may have been cleared between posting and delivery; the record is then dropped.
    if (!embedder) return;
    ZInputEvent closed;
    closed.control = embedder;
    closed.type = zinput::kMenuClosed;
    closed.otherWindow = this;
    // The record's key field carries the chain's result, 1 for a choice or 2 for a cancel.
    closed.key = int32_t(args->value);
    embedder->OnEvent(closed);
    return;
  }
  const int64_t value = args->value;
  // The chosen row's own event runs first, then the menu's choiceEvent, then the onChoice_
  // callback.
  if (chosenItem) {
    ZEventArgs24 row{nullptr, chosenItem, value};
    chosenItem->selectionEvent.ExecuteImmediately(&row);
  }
  ZEventArgs24 chosen{nullptr, this, value};
  choiceEvent.ExecuteImmediately(&chosen);
  if (onChoice_) onChoice_(value);
}

// --- measuring, input and painting ---------------------------------------------------------

int32_t ZPopupMenu::ArrowWidth() {
  ZAlphaMask* arrow = MeasuringDrawer().GetStyleMask(kArrowIcon);
  return arrow ? arrow->Width() : 0;
}

ZPoint ZPopupMenu::ContentSize() {
  const int32_t n = GetCount();
  if (n == 0) return {0, 0};
  MeasureRows();
  ZDrawer& d = MeasuringDrawer();
  int32_t widest = 0;
  for (int32_t i = 0; i < n; ++i) {
    ZContentRef c = GetItem(i)->GetContent();
    if (!c.IsEmpty()) widest = std::max(widest, ::GetContentSize(c, d).x);
  }
  // A widest content of 80, an arrow of 7 and an arrowSpacing of 5 give 80 + 4 + 7 + 5 = 96.
  int64_t width = int64_t(widest) + 4;
  if (AnyRowHasSubmenu()) width += ArrowWidth() + arrowSpacing;
  if (ShowsChecks()) width += 2 * checkBoxMargin + CheckBoxSize();
  // Rounds up to full rows: 7 items in 2 columns need (7 + 1) / 2 = 4 rows.
  const int64_t height = int64_t(RowHeight()) * ((n + columnCount - 1) / std::max(columnCount, 1));
  return {int32_t(std::min<int64_t>(width, INT32_MAX)), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

int32_t ZPopupMenu::OnEvent(ZInputEvent& event) {
  ++handlersRunning;
  struct Leave {
    int32_t& count;
    ~Leave() { --count; }
  } leave{handlersRunning};
  return ZMenuOverrides::PopupOnEvent(*this, *this, event);
}

int32_t ZPopupMenu::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  (void)custom;
  return ZMenuOverrides::PopupCursorAt(*this, point);
}

void ZPopupMenu::PaintSubmenuArrow(ZDrawer& drawer, const ZRect& rect, int32_t row) {
  (void)row;
  ZAlphaMask* arrow = drawer.GetStyleMask(kArrowIcon);
  if (!arrow || arrow->Width() <= 0) return;
  ZRect box{rect.right - arrow->Width() - 1, rect.top, rect.right - 1, rect.bottom};
  ZColor text;
  drawer.GetStyleColor(text, 0);
  drawer.DrawAlphaMaskFitted(box, *arrow, {0, 0, arrow->Width() - 1, arrow->Height() - 1}, 0, text,
                             zmode::kAlphaBlend, {-1, -1});
}

void ZPopupMenu::CloseIfOpen() {
  // Submenus are windows of their own and would stay open without this.
  CloseChainBelow();
  ZControl::CloseIfOpen();
}

void ZPopupMenu::Show() {
  ZControl::Show();
  if (placement.laidOut && HasNative(this)) UpdateWindowNow();
}

// --- ZDropDownMenu ----------------------------------------------------------------------

ZDropDownMenu::ZDropDownMenu(ZControl* owner, const ZString& id) : ZPopupMenu(owner, id) {}

// Besides the size it sets itemHeight and columnCount, so measuring also decides how the rows are
// laid out. The passed width and height can only grow.
void ZDropDownMenu::GetContentSize(int32_t& width, int32_t& height) {
  MeasureRows();
  const int32_t checkArea = CheckBoxSize() + 2 * checkBoxMargin;
  int64_t w = int64_t(checkArea) * std::max(columnCount, 1);
  int64_t h = int64_t(minVisibleRows) * RowHeight();
  const int32_t n = GetCount();
  if (n > 0) {
    ZNativeWindowSystemCore* ws = WindowSystem();
    ZRect wa = ws ? ws->GetWindowWorkArea(this) : ZRect();
    // An unknown work area sets no limit.
    const int32_t workW = wa.IsEmpty() ? INT32_MAX : wa.Width();
    const int32_t workH = wa.IsEmpty() ? INT32_MAX : wa.Height();
    ZDrawer& d = MeasuringDrawer();
    int32_t textStart = 0;
    if (AnyRowHasSubmenu()) textStart += ArrowWidth() + arrowSpacing;
    if (ShowsChecks()) textStart += checkArea;
    if (singleColumn) {
      int32_t widest = 0, tallest = 0;
      for (int32_t i = 0; i < n; ++i) {
        ZPoint s = ::GetContentSize(GetItem(i)->GetContent(), d);
        widest = std::max(widest, s.x + textStart + 1);
        tallest = std::max(tallest, s.y);
      }
      // The tallest content sets the height of every row.
      itemHeight = tallest;
      columnCount = 1;
      w = widest;
      h = int64_t(n) * tallest;
    } else {
      int32_t widest = 0;
      for (int32_t i = 0; i < n; ++i)
        widest = std::max(widest, GetContentWidthForHeight(GetItem(i)->GetContent(), d, RowHeight()));
      // One row wider than the screen: the columns start from a one-pixel width.
      if (widest > workW) widest = 1;
      const int32_t available = workW == INT32_MAX ? INT32_MAX : std::max(workW - textStart, 1);
      int32_t tallest = 0;
      for (int32_t i = 0; i < n; ++i) {
        ZContentRef c = GetItem(i)->GetContent();
        tallest = std::max(tallest, available == INT32_MAX ? GetContentMinimalHeight(c, d)
                                                           : GetContentHeightForWidth(c, d, available, nullptr));
      }
      const int32_t rowHeight =
          std::max({d.GetStyleMetric(ZListBase::kMetricDefaultItemHeight), tallest + 2, RowHeight(), 1});
      itemHeight = rowHeight;
      // With 600 pixels of height and rows of 20, a column holds 30; 70 items then need 3 columns
      // of 24 rows, 480 high.
      const int64_t perColumn = std::max<int64_t>(workH / rowHeight, 1);
      int64_t columns = std::max<int64_t>(configuredColumns, (n + perColumn - 1) / perColumn);
      // The width limit comes last and wins: if only 2 columns fit, those 70 items take 35 rows,
      // 700 high.
      if (workW != INT32_MAX) columns = std::min<int64_t>(columns, workW / (int64_t(widest) + 4));
      columns = std::max<int64_t>(columns, 1);
      columnCount = int32_t(columns);
      h = int64_t(rowHeight) * ((n + columns - 1) / columns);
      w = (int64_t(widest) + 4) * columns;
    }
  }
  width = std::max<int32_t>(width, int32_t(std::min<int64_t>(w, INT32_MAX)));
  height = std::max<int32_t>(height, int32_t(std::min<int64_t>(h, INT32_MAX)));
}

int32_t ZDropDownMenu::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  (void)custom;
  return HitTestItem(point) >= 0 ? 4 : 5;
}

void ZDropDownMenu::PaintItemContent(ZDrawer& drawer, const ZContentRef& content, const ZRect& rect, bool enabledLook,
                                     int32_t index) {
  ZRect r = rect;
  if (AnyRowHasSubmenu()) {
    const int32_t arrowWidth = ArrowWidth();
    if (SubmenuOf(index)) ZPopupMenu::PaintSubmenuArrow(drawer, rect, index);
    // Each row gives up this strip once any row has a submenu, so all contents end at the same
    // edge.
    r.right -= arrowWidth + arrowSpacing;
  }
  ZListBox::PaintItemContent(drawer, content, r, enabledLook, index);
}
