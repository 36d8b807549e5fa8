// ZPopupMenu: a list box in a popup window of its own, whose rows (ZListItem) may
// open submenus; the open popups form a chain that ends as a whole, with a chosen
// row (result 1) or without one (result 2, chosen value -1). ZDropDownMenu is the
// same chain with its own measuring, hit testing and row painting: rows in several
// columns when they do not fit the screen's height (the combo edit keeps one).
//
//   auto* menu = new ZPopupMenu(control, "Menu");
//   menu->AddItem("Copy", -1, 1);
//   ZPopupMenu* more = menu->AddSubmenu("More", -1);
//   more->AddItem("Paste special", -1, 2);
//   menu->Position(control);
//   if (ZTopLevel::ShowModal(menu) == 1) use(menu->chosenValue);
//
// ZDialogRows::ReplaceContextMenu(menu) makes a menu the GUI's one open popup: the
// previous one is closed and deleted (after its own handlers, when they run).
//
// A root shown without a modal loop reports through choiceEvent ({0, menu, value},
// posted) or, when embedded in a menu bar or combo edit, through a kMenuClosed
// record to its embedder (otherWindow the menu, key the result).
//
// Pitfalls:
//  - Closing a chain hides the submenus' windows; the rows own their submenus, and
//    the menus are deleted with the row or menu that owns them, never by closing.
//  - Definitions nest submenus at most kMaxDepth menus deep; deeper ones fail with
//    the XML reader's error.
#pragma once

#include <cstdint>
#include <functional>

#include "core/event.h"
#include "gui/lists/list_box.h"
#include "gui/window/dialog_buttons.h"
#include "gui/lists/menu_controls.h"

class ZButton;
class ZListItem;

namespace zinput {
// The record a menu sends its embedder when its chain closed.
constexpr int32_t kMenuClosed = 22;
}  // namespace zinput

class ZPopupMenu : public ZListBox, public ZMenuRows, public ZContextMenu {
 public:
  // Menus nested deeper than this in a definition are refused.
  static constexpr int32_t kMaxDepth = 16;

  // A popup window over the owner's window (owner may be null or the placeholder).
  ZPopupMenu(ZControl* owner, const ZString& id);
  ~ZPopupMenu() override;

  // Rows; the menu owns them.
  ZListItem* AddItem(const ZString& text, int32_t icon, int64_t value);
  void AddItem(ZListItem* item);
  void AddItem(const ZContentRef& content, int64_t value) override;
  // A row with a new submenu of its own; returns the submenu.
  ZPopupMenu* AddSubmenu(const ZString& text, int32_t icon, int64_t value = 0);
  // A disabled "<hline>" row; nothing on an empty menu.
  void AddSeparator();
  ZListItem* Item(int32_t row) const;
  ZPopupMenu* SubmenuOf(int32_t row) const;

  // The list box attributes, then one row per "item" sub-item ("text", "icon", "id"),
  // a row whose node holds "item" nodes opening a submenu read the same way.
  void ReadAttributes(ZDataItem& node) override;
  void ReadItems(ZDataItem& node, int32_t depth);

  // Takes the style of the control's window (null: none), puts the menu at the mouse
  // inside the work area, and clears its result and links.
  void Position(ZControl* styleSource);

  // The chain.
  ZPopupMenu* Root();
  ZPopupMenu* OpenSubmenuLink() const { return openSubmenu_; }
  ZPopupMenu* ParentMenu() const { return parent_; }
  // Opens the submenu beside the row (null closes the open one).
  void OpenSubmenu(ZPopupMenu* submenu, int32_t row);
  void OpenRowSubmenu(int32_t row);
  // Hides every submenu below this one and clears the links.
  void CloseChainBelow();
  // From this menu as the root: the submenus go, then the root ends with the result.
  void CloseChain(int32_t result);

  // What was chosen: the root's item and value (-1: nothing).
  ZListItem* chosenItem = nullptr;
  int64_t chosenValue = -1;
  // The menu bar or combo edit the root belongs to; null for a free menu.
  ZControl* embedder = nullptr;
  // {0, menu, chosen value}, posted when the chain closes with a choice.
  ZEvent<ZEventArgs24> choiceEvent;

  // ZMenuRows.
  int32_t RowCount() override { return GetCount(); }
  int32_t RowAtPoint(ZPoint point) override { return HitTestItem(point); }
  int32_t HighlightedRow() override { return Selected(); }
  void SetHighlightedRow(int32_t row) override { SetSelected(row, true); }
  void ActivateHighlightedRow() override;
  bool RowHasSubmenu(int32_t row) override { return SubmenuOf(row) != nullptr; }
  bool OpenHighlightedSubmenu() override;
  bool CloseAsSubmenu() override;
  void ForwardToBar(ZInputEvent& key) override;
  void CancelChain() override;
  bool ChainHolds(ZControl* window) override;
  void CloseChainOnFocusLoss(ZControl* newFocus) override;
  ZPoint ContentSize() override;
  void PaintListRow(ZDrawer& drawer, const ZRect& rect, int32_t row) override { ZListBox::PaintRow(drawer, rect, row); }
  void PaintSubmenuArrow(ZDrawer& drawer, const ZRect& rect, int32_t row) override;
  int32_t ListBoxEvent(ZInputEvent& event) override { return ZListBox::OnEvent(event); }
  void ListBoxSelectByInput(const ZInputEvent& event, int32_t index) override;

  // ZContextMenu.
  ZControl* MenuWindow() override { return this; }
  void CloseIfOpen() override;
  void OnChoice(std::function<void(int64_t)> handler) override { onChoice_ = std::move(handler); }
  void PositionAtMouse() override { Position(nullptr); }
  void Show() override;
  void DeleteMenu() override { ZControl::Destroy(this); }

  // The overrides.
  void GetExtraBorders(int32_t& x, int32_t& y) override { ZMenuOverrides::PopupExtraBorders(*this, x, y); }
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  void PaintRow(ZDrawer& drawer, const ZRect& rect, int32_t index) override {
    ZMenuOverrides::PopupPaintRow(*this, drawer, rect, index);
  }
  void SelectByInput(const ZInputEvent& event, int32_t index) override {
    ZMenuOverrides::PopupSelectByInput(*this, event, index);
  }

  ZButton* CloseButton() const { return closeButton_; }
  // The style's submenu arrow and the space beside it.
  int32_t ArrowWidth();
  int32_t arrowSpacing = 4;
  bool AnyRowHasSubmenu() const;

 private:
  // Where a submenu opens: the right edge of this menu at the row's top.
  ZPoint SubmenuPoint(ZPopupMenu& submenu, int32_t row);
  void OnHighlightChanged(ZEventArgs24* args);
  void OnCloseClicked(ZEventArgs32* args);
  void OnDeliver(ZEventArgs32* args);
  void Deliver(int64_t kind, int64_t value);
  // Ends the chain with the root's result: a free root its window, an embedded one
  // by telling its embedder.
  void EndRoot(int32_t result);

  ZPopupMenu* openSubmenu_ = nullptr;
  ZPopupMenu* parent_ = nullptr;
  ZButton* closeButton_ = nullptr;
  std::function<void(int64_t)> onChoice_;
  // The menu's own events run from here, counted in handlersRunning.
  ZEvent<ZEventArgs32> deliver_;
};

class ZDropDownMenu : public ZPopupMenu {
 public:
  ZDropDownMenu(ZControl* owner, const ZString& id);

  // The columns the rows take at least; more when they do not fit the screen.
  int32_t configuredColumns = 1;
  // One column as wide as the widest row, however many rows.
  bool singleColumn = false;

  void GetContentSize(int32_t& width, int32_t& height) override;
  void GetExtraBorders(int32_t& x, int32_t& y) override { x = y = 0; }
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  void PaintItemContent(ZDrawer& drawer, const ZContentRef& content, const ZRect& rect, bool enabledLook,
                        int32_t index) override;
  void PaintSubmenuArrow(ZDrawer& drawer, const ZRect& rect, int32_t row) override {
    (void)drawer, (void)rect, (void)row;
  }
};
