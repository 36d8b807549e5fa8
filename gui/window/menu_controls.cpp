/*
 * Answers sizing, painting, input and cursor requests for a popup menu and a menu bar by passing
 * questions about rows to the ZMenuRows object behind `rows`. Neither control stores menu state,
 * so the highlight and the open chain are asked for afresh on each event. With `rows` null, events
 * go to the base control, sizes come out as zero and nothing is painted. Events a control does not
 * take go on to the list box for the popup and to the base control for the bar.
 */
#include "gui/window/menu_controls.h"

#include <algorithm>

namespace {
constexpr int32_t kKeyEnter = 13, kKeyEscape = 27, kKeySpace = 32, kKeyLeft = 37, kKeyRight = 39;
}  // namespace

void ZPopupMenuControl::GetExtraBorders(int32_t& x, int32_t& y) {
  ZPoint s = rows ? rows->ContentSize() : ZPoint{0, 0};
  x = s.x;
  y = s.y;
}

int32_t ZPopupMenuControl::OnEvent(ZInputEvent& r) {
  if (!rows) return ZControl::OnEvent(r);
  if (r.type == zinput::kKeyDown) {
    switch (r.key) {
      case kKeyEnter:
      case kKeySpace:
        rows->ActivateHighlightedRow();
        return 1;
      case kKeyEscape: {
        // The whole chain goes in one step, innermost first.
        std::vector<ZControl*> chain = rows->OpenChain();
        bool modal = rows->RunsModally();
        // OpenChain lists the outermost popup first, so the reverse walk closes a submenu before
        // its parent. The vector is a copy, and a close cannot disturb the loop.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->CloseIfOpen();
        if (modal)
          Window()->EndModal(2);
        else
          rows->CloseOpener();
        return 1;
      }
      case kKeyLeft:
        rows->CloseSubmenu();
        return 1;
      case kKeyRight:
        // The row goes on unchecked: ShowRowSubmenu must cope with -1 and with a row that has no
        // submenu.
        rows->ShowRowSubmenu(rows->HighlightedRow());
        return 1;
      default:
        break;
    }
  }
  if (r.type == zinput::kKeyUp) {
    switch (r.key) {
      case kKeyEnter: case kKeyEscape: case kKeySpace: case kKeyLeft: case kKeyRight:
        return 1;  // the press did the work
      default:
        break;
    }
  }
  if (r.type == zinput::kWindowFocus && !r.focusGained) {
    std::vector<ZControl*> chain = rows->OpenChain();
    // Focus that moves to another popup of the chain must not close the menu. A null otherWindow
    // matches no open popup and counts as a loss.
    if (std::find(chain.begin(), chain.end(), r.otherWindow) == chain.end()) {
      rows->CloseChainOnFocusLoss(r.otherWindow);
      return 0;
    }
  }
  return rows->ListBoxEvent(r);
}

int32_t ZPopupMenuControl::GetCursorAt(ZPoint p, ZCursorImage*& custom) {
  (void)custom;
  return rows && rows->RowAtPoint(p) >= 0 ? 4 : 5;
}

void ZPopupMenuControl::PaintContent(ZDrawer& drawer) {
  if (!rows) return;
  for (int32_t i = 0, n = rows->RowCount(); i < n; ++i) rows->PaintRow(drawer, i, rows->RowHasSubmenu(i));
}

int32_t ZPopupMenuControl::RowAction(int32_t action) {
  if (!rows) return 0;
  int32_t result = rows->ListBoxRowAction(action);
  if (action == 3) rows->ActivateHighlightedRow();
  return result;
}

void ZMenuBarControl::GetExtraBorders(int32_t& x, int32_t& y) {
  x = y = 0;
  if (!rows) return;
  int32_t n = rows->RowCount();
  for (int32_t i = 0; i < n; ++i) {
    ZPoint s = rows->RowSize(i);
    x += s.x + rows->Spacing(15) + rows->Spacing(16);
    y = std::max(y, s.y);
  }
  if (n > 1) x -= rows->Spacing(17) * (n - 1);
}

void ZMenuBarControl::UpdatePlacement() {
  ZControl::UpdatePlacement();
  if (rows) rows->LayoutRows(placement.clientRect.Width());
}

void ZMenuBarControl::PaintContent(ZDrawer& drawer) {
  if (!rows) return;
  int32_t highlighted = rows->HighlightedRow();
  for (int32_t i = 0, n = rows->RowCount(); i < n; ++i)
    if (i != highlighted) rows->PaintRowContent(drawer, i, 1.0f);
}

int32_t ZMenuBarControl::OnEvent(ZInputEvent& r) {
  if (!rows) return ZControl::OnEvent(r);
  // RowAtPoint expects control coordinates, hence the subtraction of the origin.
  ZPoint p{r.x - placement.origin.x, r.y - placement.origin.y};
  switch (r.type) {
    case zinput::kMouseMove: {
      int32_t row = rows->RowAtPoint(p);
      if (row != rows->HighlightedRow()) rows->SetHighlightedRow(row);
      return 1;
    }
    case zinput::kLeftDown: {
      int32_t row = rows->RowAtPoint(p);
      if (row < 0) break;
      // The highlight must be set first, since ActivateHighlightedRow takes no row.
      rows->SetHighlightedRow(row);
      rows->ActivateHighlightedRow();
      return 1;
    }
    case zinput::kMouseLeave:
      rows->SetHighlightedRow(-1);
      break;
    default:
      break;
  }
  return ZControl::OnEvent(r);
}

int32_t ZMenuBarControl::GetCursorAt(ZPoint p, ZCursorImage*& custom) {
  if (rows) {
    int32_t row = rows->RowAtPoint(p);
    if (row >= 0 && (rows->RowFlags(row) & 0x2)) return 4;
  }
  return ZControl::GetCursorAt(p, custom);
}
