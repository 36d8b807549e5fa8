// ZGridLayout: children in a table of rows and a fixed number of columns, taken in
// insertion order left to right and wrapping after the last column. A child may span
// columns ("hspan") and rows ("vspan"). Columns size to their widest single-column
// child and share the free width by ratio; rows size to their tallest single-row child
// and, with "verticalfill", share the free height by ratio. The grid takes rows from
// the top of its rectangle and leaves the part below its last row.
//
//   auto* grid = new ZGridLayout(panel, 2);
//   grid->AddControlAndResetPlacement(label);   // row 0, column 0
//   grid->AddControlAndResetPlacement(edit);    // row 0, column 1
//   grid->SetSpan(note, 2, false);              // after adding it: both columns
//
// Pitfalls:
//  - Measure runs before Arrange: Arrange takes the row heights of plastic children
//    and the plastic-only marks of the rows from the pass before it.
//  - Spans are held to 1..32767 (two 16-bit halves of the child's layout parameter:
//    the column span low, the row span high) and columns to 1..32767.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "gui/window/layout.h"

class ZGridLayout : public ZLayout {
 public:
  static constexpr int32_t kMaxSpan = 32767;
  ZGridLayout(ZControl* owner, int32_t columns);
  ~ZGridLayout() override;
  // The common attributes, then "columns" (the cells are cleared) and "verticalfill".
  void ReadAttributes(ZDataItem& node) override;
  // "hspan" (the insertion point moves past the spanned cells) and "vspan".
  void ReadChildAttributes(ZControl* control, ZDataItem& node) override;
  // Into the insertion cell (a control already there leaves the grid), then on one cell.
  void AddControlAndResetPlacement(ZControl* control) override;
  void RemoveControl(ZControl* control) override;
  void SetSpan(ZControl* control, int32_t columnSpan, bool advance) override;
  void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) override;
  void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) override;
  uint8_t GetResizability() override;

  // Leaves the insertion cell empty.
  void SkipCell() { Advance(1); }
  // Starts a new row: the insertion point moves to its first column.
  void AddRow();
  void SetRowSpan(ZControl* control, int32_t rowSpan);
  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_.Count(); }
  int32_t InsertionRow() const { return insertRow_; }
  int32_t InsertionColumn() const { return insertColumn_; }
  ZControl* CellAt(int32_t row, int32_t column) const { return cells_[row * columns_ + column]; }
  static int32_t ColumnSpanOf(const ZControl* control);
  static int32_t RowSpanOf(const ZControl* control);

  bool verticalFill = false;

  struct Row {
    int32_t height = 0;
    uint8_t plasticOnly = 0;
  };
  // Empties a table of this small-buffer form, freeing heap storage.
  template <class Table>
  static void FreeCells(Table& table) {
    table.SetCapacity(0);
  }

 protected:
  // The cell the next appended child takes.
  int32_t insertRow_ = 0, insertColumn_ = 0;

 private:
  void Advance(int64_t cells);
  void AppendRow();
  void SetColumns(int32_t columns);
  int32_t ColumnSpacing() const;

  int32_t columns_;
  ZInlineArrayT<Row, 64, false> rows_;
  ZInlineArrayT<ZControl*, 64, false> cells_;
};
