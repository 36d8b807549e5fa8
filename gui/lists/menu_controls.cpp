/*
 * Turns input, sizing and painting requests into calls on ZMenuRows, holding no state of its own.
 * A popup event is tried as a menu key first, then as a focus loss, and what is left reaches the
 * list box; a bar event that hits no item falls back to the base control. A result of 1 marks an
 * event as taken.
 */
#include "gui/lists/menu_controls.h"

#include <algorithm>

namespace {
}  // namespace

namespace ZMenuOverrides {

void PopupExtraBorders(ZMenuRows& rows, int32_t& x, int32_t& y) {
  ZPoint s = rows.ContentSize();
  x = s.x;
  y = s.y;
}

int32_t PopupOnEvent(ZControl& popup, ZMenuRows& rows, ZInputEvent& r) {
  (void)popup;
  if (r.type == zinput::kKeyDown) {
    switch (r.key) {
      case zkey::kEnter:
      case zkey::kSpace:
        rows.ActivateHighlightedRow();
        return 1;
      case zkey::kEscape:
        rows.CancelChain();
        return 1;
      case zkey::kLeft:
        // Left goes back one level in a submenu; CloseAsSubmenu is false in a top menu, so there
        // the key can move the bar to its neighbour.
        if (!rows.CloseAsSubmenu()) rows.ForwardToBar(r);
        return 1;
      case zkey::kRight:
        // A disabled row with a submenu also answers true, so Right on it is swallowed and does
        // not reach the bar.
        if (!rows.OpenHighlightedSubmenu()) rows.ForwardToBar(r);
        return 1;
      default:
        break;
    }
  }
  if (r.type == zinput::kKeyUp) {
    switch (r.key) {
      case zkey::kEnter: case zkey::kEscape: case zkey::kSpace: case zkey::kLeft: case zkey::kRight:
        return 1;  // the press did the work
      default:
        break;
    }
  }
  if (r.type == zinput::kWindowFocus && !r.focusGained && !rows.ChainHolds(r.otherWindow)) {
    rows.CloseChainOnFocusLoss(r.otherWindow);
    return 0;
  }
  return rows.ListBoxEvent(r);
}

int32_t PopupCursorAt(ZMenuRows& rows, ZPoint p) { return rows.RowAtPoint(p) >= 0 ? 4 : 5; }

void PopupPaintRow(ZMenuRows& rows, ZDrawer& drawer, const ZRect& rect, int32_t row) {
  rows.PaintListRow(drawer, rect, row);
  if (rows.RowHasSubmenu(row)) rows.PaintSubmenuArrow(drawer, rect, row);
}

void PopupSelectByInput(ZMenuRows& rows, const ZInputEvent& event, int32_t index) {
  rows.ListBoxSelectByInput(event, index);
  if (event.type == zinput::kLeftUp) rows.ActivateHighlightedRow();
}

// Widths 30 and 40 with spacings 3 and 4 and an overlap of 2 give 37 + 47 - 2 = 82.
void BarExtraBorders(ZMenuRows& rows, int32_t& x, int32_t& y) {
  x = y = 0;
  int32_t n = rows.RowCount();
  for (int32_t i = 0; i < n; ++i) {
    ZPoint s = rows.RowSize(i);
    x += s.x + rows.Spacing(15) + rows.Spacing(16);
    y = std::max(y, s.y);
  }
  if (n > 1) x -= rows.Spacing(17) * (n - 1);
}

void BarUpdatePlacement(ZControl& bar, ZMenuRows& rows) { rows.LayoutRows(bar.placement.clientRect.Width()); }

void BarPaintContent(ZMenuRows& rows, ZDrawer& drawer) {
  int32_t highlighted = rows.HighlightedRow();
  for (int32_t i = 0, n = rows.RowCount(); i < n; ++i)
    if (i != highlighted) rows.PaintBarRow(drawer, i);
  // The highlighted row last, over the overlap of its neighbours.
  if (highlighted >= 0 && highlighted < rows.RowCount()) rows.PaintBarRow(drawer, highlighted);
}

int32_t BarOnEvent(ZControl& bar, ZMenuRows& rows, ZInputEvent& r) {
  ZPoint p{r.x - bar.placement.origin.x, r.y - bar.placement.origin.y};
  switch (r.type) {
    case zinput::kMouseMove: {
      int32_t row = rows.RowAtPoint(p);
      // Between items the old highlight stays, and moves within one item do not set it again.
      if (row >= 0 && row != rows.HighlightedRow()) rows.SetHighlightedRow(row);
      return 1;
    }
    case zinput::kLeftDown: {
      int32_t row = rows.RowAtPoint(p);
      if (row < 0) break;
      rows.SetHighlightedRow(row);
      rows.ActivateHighlightedRow();
      return 1;
    }
    case zinput::kMouseLeave:
      // Breaks rather than returns, so the base control sees the leave too.
      rows.SetHighlightedRow(-1);
      break;
    default:
      break;
  }
  return bar.ZControl::OnEvent(r);
}

int32_t BarCursorAt(ZControl& bar, ZMenuRows& rows, ZPoint p, ZCursorImage*& custom) {
  int32_t row = rows.RowAtPoint(p);
  if (row >= 0 && (rows.RowFlags(row) & 0x2)) return 4;
  return bar.ZControl::GetCursorAt(p, custom);
}

}  // namespace ZMenuOverrides
