/*
 * Tests the grid layout on real child controls from the shared layout fixture. One group follows
 * the insertion point through appending, spans and replacement; the other measures and arranges
 * small grids and compares exact sizes and cell rectangles. Several tests arrange without
 * measuring first, which works for ordinary children because their column widths come from their
 * placements. Rectangle edges are inclusive, so a height of 120 is written as 0 to 119.
 */
#include "gui/factory/grid_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/data_item.h"
#include "gui/factory/layout_testing.h"

namespace {

using GridLayout = ZLayoutTree;

struct Cell {
  int32_t row, column;
  bool operator==(const Cell&) const = default;
};

// A spanning child is found at its first cell, the only one that holds it. A control outside the
// grid gives -1, -1.
Cell Where(const ZGridLayout& grid, const ZControl* c) {
  for (int32_t r = 0; r < grid.Rows(); ++r)
    for (int32_t k = 0; k < grid.Columns(); ++k)
      if (grid.CellAt(r, k) == c) return {r, k};
  return {-1, -1};
}

TEST_F(GridLayout, ChildrenFillTheRowsInOrder) {
  ZGridLayout grid(nullptr, 2);
  ZDataItem node("grid");
  grid.ReadAttributes(node);  // no "columns": the two of a definition stay
  std::vector<ZControl*> kids;
  for (int i = 0; i < 5; ++i) kids.push_back(Child(&grid, {10, 10}));
  EXPECT_EQ(grid.Rows(), 3);
  const Cell expected[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Where(grid, kids[i]), expected[i]) << i;
}

// The span starts at cell 0, so the next child lands at span / 4, span % 4: 6 gives row 1, column
// 2, and 32767 gives row 8191, column 3. Numbers out of range are held to 1..32767 first.
TEST_F(GridLayout, SpansMoveTheInsertionPointAndAreHeldToSixteenBits) {
  struct Case {
    const char* hspan;
    int32_t span;
    Cell next;
  } cases[] = {
      {"3", 3, {0, 3}},
      {"6", 6, {1, 2}},  // clipped to the row when placed, but six cells passed
      {"2147483648", 32767, {8191, 3}},
      {"-4", 1, {0, 1}},
  };
  for (const Case& k : cases) {
    ZGridLayout grid(nullptr, 4);
    ZControl* wide = Child(&grid, {10, 10});
    ZDataItem node("control");
    node.SetAttribute(ZHashedKey("hspan"), ZVariant(ZString(k.hspan)));
    // The same text serves both spans, which shows that the two halves of the layout parameter do
    // not disturb each other.
    node.SetAttribute(ZHashedKey("vspan"), ZVariant(ZString(k.hspan)));
    grid.ReadChildAttributes(wide, node);
    EXPECT_EQ(ZGridLayout::ColumnSpanOf(wide), k.span) << k.hspan;
    EXPECT_EQ(ZGridLayout::RowSpanOf(wide), k.span) << k.hspan;
    EXPECT_EQ(grid.Rows(), 1) << k.hspan;  // rows come with the children that take them
    ZControl* next = Child(&grid, {10, 10});
    EXPECT_EQ(Where(grid, next), k.next) << k.hspan;
    // The row count jumps only now, to 8192 in the largest case, since the child needs every row
    // up to its own.
    EXPECT_EQ(grid.Rows(), k.next.row + 1) << k.hspan;
    delete wide;
    delete next;
  }
}

TEST_F(GridLayout, ColumnsBelowOneBecomeOne) {
  ZGridLayout grid(nullptr, 0);
  EXPECT_EQ(grid.Columns(), 1);
  ZDataItem node("grid");
  node.SetAttribute(ZHashedKey("columns"), ZVariant(int32_t(-3)));
  grid.ReadAttributes(node);
  EXPECT_EQ(grid.Columns(), 1);
  ZControl* a = Child(&grid, {10, 10});
  ZControl* b = Child(&grid, {10, 10});
  // With a single column each further child starts a new row.
  EXPECT_EQ(Where(grid, b), (Cell{1, 0}));
  (void)a;
}

// The insertion point is protected and ordinary advancing only moves it forward, so aiming at a
// taken cell needs this access.
struct RewindableGrid : ZGridLayout {
  using ZGridLayout::ZGridLayout;
  void MoveInsertionTo(int32_t row, int32_t column) {
    insertRow_ = row;
    insertColumn_ = column;
  }
};

TEST_F(GridLayout, AChildAppendedIntoAnOccupiedCellReplacesItsControl) {
  RewindableGrid grid(nullptr, 2);
  ZControl* first = Child(&grid, {10, 10});
  grid.MoveInsertionTo(0, 0);
  ZControl* second = Child(&grid, {10, 10});
  EXPECT_EQ(grid.CellAt(0, 0), second);
  // The replaced control must leave the list of children as well as the cell, or the passes and
  // the list would disagree.
  EXPECT_EQ(grid.Controls().Count(), 1);
  EXPECT_EQ(first->ownerLayout, nullptr);
  EXPECT_FALSE(first->flags.managedByParent);
}

TEST_F(GridLayout, AnInvisibleRowTakesNoSpacingAndItsChildrenStay) {
  SetSpacing(4, 3);
  ZGridLayout grid(nullptr, 2);
  ZControl* a = Child(&grid, {20, 10}, {0, 0});
  ZControl* b = Child(&grid, {30, 12}, {0, 0});
  ZControl* hidden = Child(&grid, {20, 10}, {0, 0});
  hidden->SetVisible(false);
  // An unlikely position that must survive arranging, which shows that the hidden child was not
  // placed at all.
  hidden->placement.position = {-7, -7};
  // Completes the hidden child's row, so the next child starts a row of its own.
  grid.SkipCell();
  ZControl* c = Child(&grid, {20, 5}, {0, 0});
  ZSizeAccumulators sizes;
  grid.MeasureMinimal(win, sizes);
  // The widest child of each column and one column spacing. The height below it has the rows 12
  // and 5, each followed by a spacing of 4; the hidden row adds neither height nor spacing.
  EXPECT_EQ(sizes.innerWidth, 20 + 3 + 30);
  EXPECT_EQ(sizes.consumedHeight, 12 + 4 + 5 + 4);
  ZRect rest;
  grid.ArrangeInRect({0, 0, 199, 199}, win, rest);
  EXPECT_EQ(a->placement.position, (ZPoint{0, 1}));  // centred in its 12 rows
  EXPECT_EQ(b->placement.position, (ZPoint{23, 0}));
  EXPECT_EQ(c->placement.position.y, 16);
  EXPECT_EQ(hidden->placement.position, (ZPoint{-7, -7}));
  EXPECT_EQ(rest.top, 16 + 5 + 4);  // one row spacing below the last row
  EXPECT_EQ(rest.bottom, 199);
}

TEST_F(GridLayout, RatioColumnsShareTheFreeWidth) {
  ZGridLayout grid(nullptr, 2);
  ZControl* a = Child(&grid, {10, 10}, {100, 0});
  ZControl* b = Child(&grid, {10, 10}, {300, 0});
  ZRect rest;
  // The width of 400 is divided at 100 : 300, and the minimal widths of 10 play no part.
  grid.ArrangeInRect({0, 0, 399, 99}, win, rest);
  EXPECT_EQ(Text(CellOf(a)), "0,0,99,9");
  EXPECT_EQ(Text(CellOf(b)), "100,0,399,9");
}

TEST_F(GridLayout, VerticalFillSharesTheHeightAndReportsGrowth) {
  for (bool fill : {false, true}) {
    ZGridLayout grid(nullptr, 1);
    grid.verticalFill = fill;
    // A vertical ratio of 0 keeps this row at its 20 pixels in both runs, so only the other two
    // can share the rest.
    ZControl* fixed = Child(&grid, {10, 20}, {100, 0});
    ZControl* one = Child(&grid, {10, 10}, {100, 100});
    ZControl* three = Child(&grid, {10, 10}, {100, 300});
    for (ZControl* c : {fixed, one, three}) new ZStackingTestLayout(c);  // each can grow both ways
    ZRect rest;
    grid.ArrangeInRect({0, 0, 9, 119}, win, rest);
    // Width is reported in both runs because each child has a horizontal ratio; the height bit
    // needs the fill as well.
    EXPECT_EQ(grid.GetResizability(), fill ? 3 : 1);
    if (fill) {
      EXPECT_EQ(Text(CellOf(one)), "0,20,9,44");  // 100 rows left, shared 1 : 3
      EXPECT_EQ(Text(CellOf(three)), "0,45,9,119");
      EXPECT_EQ(rest.top, 120);
    } else {
      EXPECT_EQ(Text(CellOf(one)), "0,20,9,29");
      EXPECT_EQ(Text(CellOf(three)), "0,30,9,39");
      EXPECT_EQ(rest.top, 40);
    }
    for (ZControl* c : {fixed, one, three}) delete c;
  }
}

TEST_F(GridLayout, AGridOfPlasticChildrenMeasuresEmpty) {
  ZGridLayout grid(nullptr, 2);
  for (int i = 0; i < 3; ++i) grid.AddControlAndResetPlacement(new ZPlasticTestControl(win, 600));
  // Eight different numbers make it visible if measuring writes to a field or mixes two up.
  // Nothing may change, as no row holds an ordinary child.
  ZSizeAccumulators sizes{1, 2, 3, 4, 5, 6, 7, 8};
  grid.MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedHeight, 2);
  EXPECT_EQ(sizes.innerWidth, 3);
  EXPECT_EQ(sizes.gapTop, 6);
}

TEST_F(GridLayout, ALargeGridPlacesEveryCell) {
  SetSpacing(1, 2);
  ZGridLayout grid(nullptr, 300);  // per-column work beyond what the stack holds
  std::vector<ZControl*> kids;
  // 600 children make exactly two full rows of 300.
  for (int i = 0; i < 600; ++i) kids.push_back(Child(&grid, {4, 3}, {0, 0}));
  ZSizeAccumulators sizes;
  grid.MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.innerWidth, 300 * 4 + 299 * 2);
  EXPECT_EQ(sizes.consumedHeight, 3 + 1 + 3 + 1);
  ZRect rest;
  grid.ArrangeInRect({0, 0, 1999, 99}, win, rest);
  // The last child has 299 columns of 4 pixels and as many spacings of 2 to its left, and one row
  // of 3 plus a spacing of 1 above it.
  EXPECT_EQ(kids[599]->placement.position, (ZPoint{299 * 6, 4}));
}

TEST_F(GridLayout, ASpanningChildWidensItsColumns) {
  ZGridLayout grid(nullptr, 2);
  Child(&grid, {10, 10}, {0, 0});
  Child(&grid, {30, 10}, {0, 0});
  ZControl* wide = Child(&grid, {80, 10}, {0, 0});
  // Set after the child was added, because adding resets the span to one. The insertion point
  // stays put, as no child follows.
  grid.SetSpan(wide, 2, false);
  ZSizeAccumulators sizes;
  grid.MeasureMinimal(win, sizes);
  // 40 columns short of 80: spread 1 : 3 over the two.
  EXPECT_EQ(sizes.innerWidth, 80);
}

}  // namespace
