// ZMenuBar: items side by side ("menubar" in definitions); pressing one opens its
// popup menu below it, and while a menu is open moving over another item opens
// that one's instead.
//
//   <menubar>
//     <item text="File"><item text="Open" id="1"/><item text="Quit" id="2"/></item>
//     <item text="Help" id="9"/>
//   </menubar>
//
// The item menus are embedded: they never close because the focus moved, and tell
// the bar by a kMenuClosed record when their chain ended. Their choices come through
// each menu's choiceEvent (ItemMenu).
#pragma once

#include <cstdint>
#include <vector>

#include "core/content_ref.h"
#include "gui/window/control.h"
#include "gui/lists/menu_controls.h"

class ZListItem;
class ZPopupMenu;

class ZMenuBar : public ZControl, public ZMenuRows {
 public:
  ZMenuBar(ZControl* parent, const ZString& id);
  ~ZMenuBar() override;

  // Takes the menu (null: an item without one).
  void AddItem(const ZContentRef& content, ZPopupMenu* menu);
  int32_t ItemCount() const { return int32_t(items_.size()); }
  ZPopupMenu* ItemMenu(int32_t index) const;
  int32_t Highlighted() const { return highlighted_; }
  bool IsOpen() const { return open_; }

  // The base attributes, then one item per "item" sub-item: its content, and a popup
  // menu when it holds "item" nodes of its own.
  void ReadAttributes(ZDataItem& node) override;

  // Each item's size for a row height (0: as measured).
  void MeasureItems(int32_t rowHeight);
  void SetHighlightedItem(int32_t index);
  // -1 when no item spans the point (control coordinates).
  int32_t ItemAtPoint(int32_t x, int32_t y);
  void ShowItemMenu(int32_t index);
  // The span of an item, in control coordinates.
  ZRect ItemRect(int32_t index);

  // ZMenuRows.
  int32_t RowCount() override { return ItemCount(); }
  int32_t RowAtPoint(ZPoint point) override { return ItemAtPoint(point.x, point.y); }
  int32_t HighlightedRow() override { return highlighted_; }
  void SetHighlightedRow(int32_t row) override;
  void ActivateHighlightedRow() override;
  bool RowHasSubmenu(int32_t row) override { return ItemMenu(row) != nullptr; }
  ZPoint RowSize(int32_t row) override;
  uint32_t RowFlags(int32_t row) override;
  int32_t Spacing(int32_t index) override;
  void LayoutRows(int32_t clientWidth) override;
  void PaintBarRow(ZDrawer& drawer, int32_t row) override;

  // The overrides.
  void GetExtraBorders(int32_t& x, int32_t& y) override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override { ZMenuOverrides::BarPaintContent(*this, drawer); }
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override {
    return ZMenuOverrides::BarCursorAt(*this, *this, point, custom);
  }

 private:
  struct Entry {
    ZListItem* item;  // owned; its submenu is the item's menu
    uint32_t flags;   // bit 0, bit 1: a live entry
    ZPoint size;
  };
  ZDrawer& MeasuringDrawer();
  void CloseOpenMenu();
  std::vector<Entry> items_;
  int32_t highlighted_ = -1;
  bool open_ = false;
  std::unique_ptr<ZBitmap> measureTarget_;
  std::unique_ptr<ZDrawer> measureDrawer_;
};

// Gives the factory the "menubar" key.
void RegisterMenuControls();
