// The popup menu and the menu bar as controls: the base operations they replace
// (size, keyboard and focus, cursor, row painting). Rows, their highlight,
// submenus, the open chain and the choice belong to the menu subsystem, which these
// controls reach through ZMenuRows.
//
//   ZPopupMenuControl popup(&placeholder, "Menu");
//   popup.rows = &menuRows;   // the menu subsystem's side
#pragma once

#include <cstdint>
#include <vector>

#include "gui/window/control.h"

// What the menu subsystem gives the two controls.
class ZMenuRows {
 public:
  virtual ~ZMenuRows() = default;
  virtual int32_t RowCount() = 0;
  virtual ZPoint RowSize(int32_t row) = 0;
  // Bit 1: the row is a live entry (the hand cursor over it in a bar).
  virtual uint32_t RowFlags(int32_t row) = 0;
  // The row under a point in control coordinates, or -1.
  virtual int32_t RowAtPoint(ZPoint point) = 0;
  virtual int32_t HighlightedRow() = 0;
  virtual void SetHighlightedRow(int32_t row) = 0;
  virtual void ActivateHighlightedRow() = 0;
  virtual bool RowHasSubmenu(int32_t row) = 0;
  virtual void ShowRowSubmenu(int32_t row) = 0;
  // Closes the open submenu; its parent popup becomes active again.
  virtual void CloseSubmenu() = 0;
  // The open popups, outermost first.
  virtual std::vector<ZControl*> OpenChain() = 0;
  virtual void CloseChainOnFocusLoss(ZControl* newFocus) = 0;
  // Tells whoever opened the menu to close it.
  virtual void CloseOpener() = 0;
  virtual bool RunsModally() = 0;
  // The style's spacing of an index (15, 16 around a bar row, 17 between rows).
  virtual int32_t Spacing(int32_t index) = 0;
  // The size the rows' contents need with the style's spacings (popup).
  virtual ZPoint ContentSize() = 0;
  // Lays the rows out for a client width (bar).
  virtual void LayoutRows(int32_t clientWidth) = 0;
  // Paints a row (popup, with the submenu arrow when it has one) or a bar row's
  // content at full opacity.
  virtual void PaintRow(ZDrawer& drawer, int32_t row, bool submenuArrow) = 0;
  virtual void PaintRowContent(ZDrawer& drawer, int32_t row, float opacity) = 0;
  // The list box's own handling of what the popup does not take.
  virtual int32_t ListBoxEvent(ZInputEvent& event) = 0;
  virtual int32_t ListBoxRowAction(int32_t action) = 0;
};

class ZPopupMenuControl : public ZControl {
 public:
  using ZControl::ZControl;
  ZMenuRows* rows = nullptr;
  void GetExtraBorders(int32_t& x, int32_t& y) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t RowAction(int32_t action);
};

class ZMenuBarControl : public ZControl {
 public:
  using ZControl::ZControl;
  ZMenuRows* rows = nullptr;
  void GetExtraBorders(int32_t& x, int32_t& y) override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
};
