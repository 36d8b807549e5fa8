// ZSplitter: a grid of cells whose column widths and row heights the user changes
// by dragging the dividers between them. Each cell holds one child (not owned: the
// children are the splitter's children in the control tree).
//
//   auto* split = new ZSplitter(window, "split", false);
//   split->SetGridSize(2, 1);
//   split->SetCell(0, 0, tree);   // the column's first size is the child's "layoutratiox"
//   split->SetCell(1, 0, list);
//
// Sizes are doubles in pixels and may be bound to an owner's doubles; before the
// first layout they are weights. A divider band is the style's splitter size plus a
// gap on each side.
//
// Pitfalls:
//  - The grid holds at most kMaxLines columns and rows; larger or negative counts
//    are held to 0..kMaxLines (0: no cells).
//  - The lines point into their own storage: copy them only through
//    ZSplitterPartArray, which moves those pointers along.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/window/control.h"

// One column or row.
struct alignas(8) ZSplitterLine {
  double ownSize = 0;
  double* size = &ownSize;
  uint8_t sizeWritten = 1;
  double ownCommitted = 0;
  // The size as of the end of the last divider drag (columns only).
  double* committed = &ownCommitted;
  uint8_t committedWritten = 0;
  // The largest minimal extent of the line's cells plus 1, before every layout.
  int32_t minimum = 1;
  // A flexible line shares the free space; a fixed one is held at its minimum.
  bool flexible = true;
  // Off when none of the line's cells is visible: the line and its divider take no room.
  bool shown = true;

  ZSplitterLine() = default;
  ZSplitterLine(const ZSplitterLine& other) { *this = other; }
  // A binding to the other's own storage becomes one to this line's own storage.
  ZSplitterLine& operator=(const ZSplitterLine& other);
  double Size() const { return *size; }
  void SetSize(double v) {
    *size = v;
    sizeWritten = 1;
  }
};

// The splitter's lines, in storage aligned to 32 bytes.
class ZSplitterPartArray {
 public:
  ZSplitterPartArray() = default;
  ZSplitterPartArray(const ZSplitterPartArray&) = delete;
  ZSplitterPartArray& operator=(const ZSplitterPartArray&) = delete;
  ~ZSplitterPartArray();
  // Appends count copies of the part; a count of 0 or less does nothing. The
  // capacity grows to the new count for up to two parts, else to the next power of
  // two at or above it.
  void Append(int32_t count, const ZSplitterLine& part);
  // Shrinks or grows (new lines as a default one) to count, no less than 0.
  void Resize(int32_t count);
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  ZSplitterLine& operator[](int32_t i) { return items_[i]; }
  const ZSplitterLine& operator[](int32_t i) const { return items_[i]; }

 private:
  void Reserve(int32_t capacity);
  ZSplitterLine* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

class ZSplitter : public ZControl {
 public:
  static constexpr int32_t kMaxLines = 1024;

  ZSplitter(ZControl* parent, const ZString& id, bool withBackground);
  ~ZSplitter() override;

  // Held to 0..kMaxLines each; cells that go let go of their child.
  void SetGridSize(int32_t columns, int32_t rows);
  // Out-of-range cells are ignored.
  void SetCell(int32_t column, int32_t row, ZControl* control);
  ZControl* CellControl(int32_t column, int32_t row) const;
  // A hidden cell paints nothing; a column or row without a visible cell vanishes.
  void SetCellVisible(int32_t column, int32_t row, bool visible);
  bool IsCellVisible(int32_t column, int32_t row) const;
  int32_t ColumnCount() const { return columns_.Count(); }
  int32_t RowCount() const { return rows_.Count(); }
  ZSplitterLine& Column(int32_t i) { return columns_[i]; }
  ZSplitterLine& Row(int32_t i) { return rows_[i]; }
  // The divider bands under a point (control pixels), -1 where none; remember keeps
  // the grab offsets for a drag.
  void HitTestDivider(ZPoint point, int32_t& column, int32_t& row, bool remember);
  void UpdateCellMinima();
  // Shares the available pixels among the lines by the sizes and minima.
  void DistributeSizes(int32_t available, ZSplitterPartArray& lines);
  int32_t DraggedColumn() const { return draggedColumn_; }
  int32_t DraggedRow() const { return draggedRow_; }
  int32_t Gap() const { return gap_; }

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override;
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t GetCaptionKind() override { return Caption().IsEmpty() ? 0 : 1; }
  void OnCollapsedChanged(const ZCollapsedState& command) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

  // The sharing rule of DistributeSizes: equal shares of the spare instead of
  // shares proportional to the sizes.
  bool additiveSharing = false;

 private:
  struct Cell {
    int32_t minimalWidth = 1, minimalHeight = 1;
    ZControl* control = nullptr;
    bool visible = true;
  };
  int32_t ColumnBand() const;
  int32_t RowBand() const;
  void EndDrag();
  void Relayout();
  void DragLine(ZSplitterPartArray& lines, int32_t divider, int32_t wanted);
  std::vector<std::vector<Cell>> cells_;
  ZSplitterPartArray rows_;
  ZSplitterPartArray columns_;
  int32_t draggedColumn_ = -1;
  int32_t draggedRow_ = -1;
  int32_t grabX_ = 0, grabY_ = 0;
  int32_t gap_ = 2;
};
