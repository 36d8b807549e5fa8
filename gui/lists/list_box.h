// ZListBox: a vertically scrolling grid of rows, one item per cell, in one or more
// columns, with single or multiple selection, check boxes, keys, reordering by
// dragging and saved state. Items and their model are gui/lists/list_model.h.
// ZListBase holds what the list box shares with the trees: the row measure's
// fields, the vertical scroll bar and the two selection events.
//
//   auto* list = new ZListBox(panel, "plugins");
//   list->SetModel(new ZListModel(), true);
//   list->Model()->Append(new ZListTextItem());
//   list->listFlags |= ZListBox::kMultiSelect;
//   list->selectionChanged.Connect(this, &Panel::OnSelection);
//   list->Refresh();
//
// Pitfalls:
//  - The events are posted: receivers run when the GUI thread next processes
//    pending events (ItemsMoving alone runs at once, during the drag).
//  - ScrollToItem before the rows were measured waits for the next Refresh.
//  - The column width is recomputed by every Refresh; "columnwidth" only matters
//    until the first one.
#pragma once

#include <cstdint>
#include <memory>

#include "core/event.h"
#include "gui/window/control.h"

class ZDrawerToZBitmap;
class ZListItemBase;
class ZListModel;
class ZScrollBar;

class ZListBase : public ZControl {
 public:
  // Bits of `flags`.
  static constexpr uint32_t kItemChecks = 1;
  static constexpr uint32_t kItemHeightUnscaled = 2;
  // The style's metrics of the row measure.
  static constexpr int32_t kMetricDefaultItemHeight = 8;
  static constexpr int32_t kMetricCheckBoxSize = 9;
  static constexpr int32_t kListBoxType = 4;

  ZListBase(ZControl* parent, const ZString& id);
  ~ZListBase() override;

  // "itemchecks", "itemheight", "minvisiblerows".
  void ReadAttributes(ZDataItem& node) override;
  int32_t GetResizability() override { return 3; }
  bool HasOwnHelp() override { return true; }

  ZScrollBar* VScrollBar() const { return scrollBar_; }
  bool ShowsChecks() const { return (listBaseFlags & kItemChecks) != 0; }
  void SetShowChecks(bool on);
  int32_t RowHeight() const { return rowHeight_; }
  int32_t CheckBoxSize() const { return checkBoxSize_; }
  // A drawer without a target that measures with the list's style; items measure
  // through it while the list measures its rows.
  ZDrawer& MeasuringDrawer();

  // {0, list, 0}.
  ZEvent<ZEventArgs24> selectionChanged;
  ZEvent<ZEventArgs24> itemActivated;
  int32_t checkBoxMargin = 4;
  int32_t minVisibleRows = 2;
  // 0: measure the items.
  int32_t itemHeight = 0;
  uint32_t listBaseFlags = 0;
  // The scroll bar is hidden, not disabled, when every row fits.
  bool scrollBarHides = false;

 protected:
  void PostSelectionChanged();
  // The list's area beside the scroll bar, in its own coordinates.
  ZRect ClientArea() const;
  // The next MeasuringDrawer takes the style as it is then.
  void ResetMeasuringDrawer();

  int32_t rowHeight_ = 0;
  int32_t checkBoxSize_ = 0;
  ZScrollBar* scrollBar_ = nullptr;

 private:
  std::unique_ptr<ZBitmap> measureTarget_;
  std::unique_ptr<ZDrawerToZBitmap> measureDrawer_;
};

class ZListBox : public ZListBase {
 public:
  // Bits of `listFlags`.
  static constexpr uint32_t kOwnsModel = 1;
  static constexpr uint32_t kMultiSelect = 2;
  static constexpr uint32_t kKeepOneSelected = 4;
  static constexpr uint32_t kSelectOnMove = 8;
  static constexpr uint32_t kItemMovable = 16;
  static constexpr uint32_t kDragOut = 32;
  static constexpr uint32_t kComputeColumnCount = 64;
  static constexpr uint32_t kSkipDisabled = 128;
  // Added to the item's state bits for the style's row painting.
  static constexpr uint32_t kCurrentRowBit = 0x40;

  ZListBox(ZControl* parent, const ZString& id);
  ~ZListBox() override;

  // The model, owned when asked (kOwnsModel); a model owned before is deleted.
  void SetModel(ZListModel* model, bool owns);
  ZListModel* Model() const { return model_; }
  int32_t GetCount() const;
  ZListItemBase* GetItem(int32_t index) const;
  bool IsValidIndex(int32_t index) const { return index >= 0 && index < GetCount(); }
  bool IsMultiSelect() const { return (listFlags & kMultiSelect) != 0; }

  // "multiselect", "selectonmove", "itemmovable", "columncount", "columnwidth",
  // "computecolumncount", "selected".
  void ReadAttributes(ZDataItem& node) override;
  // The definition form: the list box attributes, then one ZListTextItem per "item"
  // sub-item, "selected" again and "checkboxes". The list takes a model of its own.
  void ReadItemAttributes(ZDataItem& node);
  void GetContentSize(int32_t& width, int32_t& height) override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  // Re-measures, repairs the current index, sets up the columns and the scroll bar,
  // repaints.
  virtual void Refresh();
  void GetHelpText(ZDataItem& node) override;
  int32_t OnEvent(ZInputEvent& event) override;
  void DragEnded(ZControl* target, const ZString& text, ZPoint point, bool accepted) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  // Geometry in the list's own coordinates.
  virtual int32_t HitTestItem(ZPoint point);
  virtual ZRect GetItemRect(int32_t index);
  // The check box of a row as it is painted; empty when the row shows none.
  ZRect GetCheckBoxRect(int32_t index);
  virtual void PaintItemContent(ZDrawer& drawer, const ZContentRef& content, const ZRect& rect, bool enabledLook,
                                int32_t index);
  virtual void PaintRow(ZDrawer& drawer, const ZRect& rect, int32_t index);
  // Applies a click or key at an index to the selection.
  virtual void SelectByInput(const ZInputEvent& event, int32_t index);
  // Hooks: true consumes the click or key.
  virtual bool OnItemClicked(int32_t index) { (void)index; return false; }
  virtual bool OnItemDoubleClicked(int32_t index) { (void)index; return false; }
  virtual bool OnItemRightClicked(int32_t index) { (void)index; return false; }
  virtual bool OnDeleteKey() { return false; }

  // Selection. The current index lives in the list or, once bound, in an outside
  // integer (BindSelected) until a plain index is set again with a release.
  int32_t Selected() const { return *current_; }
  void SetSelected(int32_t index, bool notify);
  void BindSelected(int32_t* outside, bool notify);
  void ReleaseSelectedBinding();
  void SelectOnly(int32_t index, bool notify);
  void SetItemSelected(int32_t index, bool selected, bool notify);
  void SelectAll(bool selected, bool notify);
  bool AllItemsSelected() const;
  int32_t Anchor() const { return anchor_; }
  // Checks.
  void SetCheck(int32_t index, int32_t check, bool notify);
  void ToggleCheck(int32_t index, bool notify);
  void SetCheckOfSelected(int32_t check, bool notify);
  // The packed state (4 for an invalid index).
  uint8_t GetItemState(int32_t index) const;
  void InvalidateItem(int32_t index);
  void ScrollToItem(int32_t index);
  // -1 when the text is empty or the items have no keys.
  int32_t FindItemByKey(const ZString& text) const;
  int32_t ColumnCount() const { return columnCount; }
  int32_t ColumnWidth() const { return columnWidth; }
  int32_t PendingScrollIndex() const { return pendingScroll_; }
  bool IsDraggingRows() const;

  // {0, list, 0, item}.
  ZEvent<ZEventArgs32> checkChanged;
  // {0, list, 0, start index in the low half and current index in the high half}.
  ZEvent<ZEventArgs32> itemsMoving;
  ZEvent<ZEventArgs32> itemsMoved;
  // Handed to drag and drop when rows are dragged out.
  ZString dragPayload;
  uint32_t listFlags = kOwnsModel | kKeepOneSelected;
  int32_t columnCount = 1;
  int32_t columnWidth = 10;

 protected:
  // The row measure: the row height and check box size from the items and the style.
  void MeasureRows();
  void ClearAllSelected();
  // The rows of the current index and a new one move while dragging.
  void MoveRowsTo(int32_t reached);
  void EndRowDrag(bool notify);
  ZPoint Local(const ZInputEvent& event) const;

  bool pressed_ = false;
  bool doubleClickPress_ = false;
  int32_t dragStart_ = -1;
  int32_t dragCurrent_ = -1;
  ZPoint dragOffset_{-1, -1};

 private:
  bool SetCurrent(int32_t index, int32_t* reference, bool notify);
  int32_t OnMouse(ZInputEvent& event);
  int32_t OnKeyDown(ZInputEvent& event);
  int32_t OnKeyUp(ZInputEvent& event);
  void PostMoved();
  void OnScrolled(ZEventArgs24* args);

  ZListModel* model_ = nullptr;
  int32_t ownCurrent_ = 0;
  int32_t* current_ = &ownCurrent_;
  int32_t anchor_ = 0;
  int32_t pendingScroll_ = -1;
};

// Gives the factory the "listbox" key.
void RegisterListControls();
