// What the popup menu and the menu bar do in place of the base control's
// operations (size, keyboard and focus, cursor, row painting, the bar's layout and
// mouse), written once over ZMenuRows. The menus (gui/lists/popup_menu.h,
// gui/lists/menu_bar.h) implement ZMenuRows and call these from their overrides:
//
//   int32_t ZPopupMenu::OnEvent(ZInputEvent& e) { return ZMenuOverrides::PopupOnEvent(*this, *this, e); }
//
// Pitfall: the popup's functions may close and destroy windows of the chain; the
// menus keep their chain's controls alive (they hide windows, never delete them)
// while these run.
#pragma once

#include <cstdint>

#include "gui/window/control.h"

// A menu's rows and chain, as the overrides need them.
class ZMenuRows {
 public:
  virtual ~ZMenuRows() = default;
  virtual int32_t RowCount() = 0;
  // The row under a point in control coordinates, or -1.
  virtual int32_t RowAtPoint(ZPoint point) = 0;
  virtual int32_t HighlightedRow() = 0;
  virtual void SetHighlightedRow(int32_t row) = 0;
  virtual void ActivateHighlightedRow() = 0;
  virtual bool RowHasSubmenu(int32_t row) = 0;

  // Popup menus.
  // Opens the highlighted row's submenu and gives it the focus; false when the row
  // has none.
  virtual bool OpenHighlightedSubmenu() { return false; }
  // Closes this submenu and every one below it, its parent popup active again;
  // false in a top menu.
  virtual bool CloseAsSubmenu() { return false; }
  // Hands a key the popup does not use to the menu bar that owns the chain.
  virtual void ForwardToBar(ZInputEvent& key) { (void)key; }
  // Esc: no choice, and the whole chain closes from its top with 2.
  virtual void CancelChain() {}
  // Whether the window is a popup of this chain.
  virtual bool ChainHolds(ZControl* window) {
    (void)window;
    return false;
  }
  virtual void CloseChainOnFocusLoss(ZControl* newFocus) { (void)newFocus; }
  // The size the rows' contents need with the style's spacings.
  virtual ZPoint ContentSize() { return {0, 0}; }
  // The list box's own row painting and the arrow of a row with a submenu.
  virtual void PaintListRow(ZDrawer& drawer, const ZRect& rect, int32_t row) { (void)drawer, (void)rect, (void)row; }
  virtual void PaintSubmenuArrow(ZDrawer& drawer, const ZRect& rect, int32_t row) {
    (void)drawer, (void)rect, (void)row;
  }
  // The list box's own handling of what the popup does not take.
  virtual int32_t ListBoxEvent(ZInputEvent& event) {
    (void)event;
    return 0;
  }
  virtual void ListBoxSelectByInput(const ZInputEvent& event, int32_t index) { (void)event, (void)index; }

  // Menu bars.
  virtual ZPoint RowSize(int32_t row) {
    (void)row;
    return {0, 0};
  }
  // Bit 1: the row is a live entry (the hand cursor over it).
  virtual uint32_t RowFlags(int32_t row) {
    (void)row;
    return 0;
  }
  // The style's metric of an index (15, 16 around a bar row, 17 between rows).
  virtual int32_t Spacing(int32_t index) {
    (void)index;
    return 0;
  }
  // Lays the rows out for a client width.
  virtual void LayoutRows(int32_t clientWidth) { (void)clientWidth; }
  // One row: its background through the style, then its content at full opacity.
  virtual void PaintBarRow(ZDrawer& drawer, int32_t row) { (void)drawer, (void)row; }
};

namespace ZMenuOverrides {
// Popup menu.
void PopupExtraBorders(ZMenuRows& rows, int32_t& x, int32_t& y);
// Enter and Space activate, Esc cancels the chain, Left closes a submenu, Right
// opens one; their releases are swallowed; focus leaving the chain closes it;
// everything else goes to the list box.
int32_t PopupOnEvent(ZControl& popup, ZMenuRows& rows, ZInputEvent& event);
// The hand over a row, the forbidden cursor elsewhere.
int32_t PopupCursorAt(ZMenuRows& rows, ZPoint point);
void PopupPaintRow(ZMenuRows& rows, ZDrawer& drawer, const ZRect& rect, int32_t row);
// The list box's selection rule, then a left release activates the highlighted row.
void PopupSelectByInput(ZMenuRows& rows, const ZInputEvent& event, int32_t index);

// Menu bar.
void BarExtraBorders(ZMenuRows& rows, int32_t& x, int32_t& y);
// After the base placement.
void BarUpdatePlacement(ZControl& bar, ZMenuRows& rows);
// Every row but the highlighted one.
void BarPaintContent(ZMenuRows& rows, ZDrawer& drawer);
int32_t BarOnEvent(ZControl& bar, ZMenuRows& rows, ZInputEvent& event);
int32_t BarCursorAt(ZControl& bar, ZMenuRows& rows, ZPoint point, ZCursorImage*& custom);
}  // namespace ZMenuOverrides
