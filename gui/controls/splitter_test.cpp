// The splitter on the headless backend: sharing the space by sizes and minima,
// divider drags by injected input (their limits, the crossing of two dividers),
// the cursor, saved sizes, grid sizes from definitions, and the part list.
#include "gui/controls/splitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/controls/controls_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// The window is made from the bed, so the bed must stand before it here. The style comes first of
// all, which also makes it the last to be destroyed, after the bed whose window refers to it.
struct Splitters : ::testing::Test {
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {600, 400});
  ZSplitter* split = nullptr;

  Splitters() {
    w->SetStyle(&style);
    style.metrics[22] = 4;  // "HSplitterSize"
    style.metrics[23] = 4;  // "VSplitterSize"
  }
  // A free splitter of the given size: bands are 4 + 2 * 2 = 8 pixels.
  ZControl* Child(const char* id, ZPoint minimal, ZPoint ratio) {
    // The child's parent is the splitter itself, so Make has to run before Child; SetCell
    // afterwards gives the child its cell.
    auto* c = new ZControl(split, ZString::FromUtf8(id));
    c->minClientSize = minimal;
    c->layoutRatio = ratio;
    return c;
  }
  void Make(ZPoint size, int32_t columns, int32_t rows) {
    split = new ZSplitter(w, "split", false);
    // The sizes passed in are the pixels to share plus 8 for a band: 508 leaves 500 for two
    // columns, and 208 leaves 100 for each of two equal ones.
    split->autoSize = false;
    split->placement.size = size;
    split->SetGridSize(columns, rows);
  }
  // Cells and ratios must be set before this call: until the first layout the line sizes are
  // weights, and the layout turns them into pixels.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // Drags from a point to another, both in the splitter's own pixels.
  void Drag(ZPoint from, ZPoint to) {
    auto rec = [&](int32_t msg, ZPoint p, uint8_t mods) {
      ZInputRecord r{msg, "w/split", p, mods};
      r.fromCorner = true;
      return r;
    };
    // Press, move and release go in as one batch, so the drag has ended by the time the caller
    // reads the sizes.
    bed.Inject({rec(zmsg::kLeftDown, from, zinput::kLeftButton), rec(zmsg::kMouseMove, to, zinput::kLeftButton),
                rec(zmsg::kLeftUp, to, 0)});
  }
};

TEST_F(Splitters, ProportionalSharingKeepsTheMinima) {
  Make({508, 100}, 2, 1);
  // Minimal widths 19 and 39 make the column minima 20 and 40.
  split->SetCell(0, 0, Child("a", {19, 10}, {100, 100}));
  // A ratio of 0 gives the second column no weight of its own, so its minimum of 40 counts
  // instead: 500 pixels split 100 to 40, into about 357.14 and 142.86.
  split->SetCell(1, 0, Child("b", {39, 10}, {0, 100}));
  Show();
  EXPECT_NEAR(split->Column(0).Size(), 500.0 * 100 / 140, 1e-9);
  EXPECT_NEAR(split->Column(1).Size(), 500.0 * 40 / 140, 1e-9);
  // The second cell starts after the first and the band.
  ZControl* b = bed.Find("w/split/b");
  // Positions are whole pixels, so the width of 357.14 counts as 357 and the second cell starts at
  // 365.
  EXPECT_EQ(b->placement.position.x, 357 + 8);
  EXPECT_EQ(split->GetResizability(), 3);
  int32_t width = 0, height = 0;
  split->GetContentSize(width, height);
  EXPECT_EQ(width, 20 + 40 + 8);
}

TEST_F(Splitters, DragsStopAtTheMinimaAndNeverLeaveLessThanAPixel) {
  Make({508, 100}, 2, 1);
  split->SetCell(0, 0, Child("a", {19, 10}, {100, 100}));
  split->SetCell(1, 0, Child("b", {39, 10}, {100, 100}));
  Show();
  const double total = std::trunc(split->Column(0).Size() + split->Column(1).Size());
  const int32_t divider = int32_t(split->Column(0).Size()) + 3;
  // The grab is 3 pixels past the first column's end, so the wanted width is toX - 3. Dropping at
  // 490 asks for 487, but the second column keeps its 40, which leaves 460; at 2 the first column
  // stops at 20; at 200 it gets 197.
  struct Case {
    int32_t toX;
    double wantFirst;
  } cases[] = {{490, total - 40}, {2, 20}, {200, 200 - 3}};
  for (const Case& k : cases) {
    // Each drag moves the divider, so the grab point is worked out anew: 253, then 463, then 23.
    const int32_t at = int32_t(split->Column(0).Size()) + 3;
    Drag({at, 50}, {k.toX, 50});
    EXPECT_EQ(split->Column(0).Size(), k.wantFirst) << k.toX;
    EXPECT_EQ(split->Column(0).Size() + split->Column(1).Size(), total) << k.toX;
    EXPECT_EQ(*split->Column(0).committed, k.wantFirst);
    EXPECT_EQ(split->DraggedColumn(), -1);
  }
  (void)divider;
}

TEST_F(Splitters, ADragBetweenLinesTooSmallForTheirMinimaLeavesEachAPixel) {
  // Minima of 101 each in 100 pixels: the sharing gives 50 and 50.
  Make({108, 100}, 2, 1);
  split->SetCell(0, 0, Child("a", {100, 10}, {100, 100}));
  split->SetCell(1, 0, Child("b", {100, 10}, {100, 100}));
  Show();
  ASSERT_EQ(split->Column(0).Size() + split->Column(1).Size(), 100);
  // Both targets lie outside the splitter, one beyond each edge. No split of 100 can honour a
  // minimum of 101, so the floor of one pixel per column applies and the sum must still hold.
  for (int32_t toX : {300, -50}) {
    Drag({int32_t(split->Column(0).Size()) + 3, 50}, {toX, 50});
    EXPECT_GE(split->Column(0).Size(), 1.0) << toX;
    EXPECT_GE(split->Column(1).Size(), 1.0) << toX;
    EXPECT_EQ(split->Column(0).Size() + split->Column(1).Size(), 100) << toX;
  }
}

TEST_F(Splitters, TheCrossingOfTwoDividersDragsBoth) {
  Make({208, 208}, 2, 2);
  split->SetCell(0, 0, Child("a", {10, 10}, {100, 100}));
  split->SetCell(1, 0, Child("b", {10, 10}, {100, 100}));
  split->SetCell(0, 1, Child("c", {10, 10}, {100, 100}));
  split->SetCell(1, 1, Child("d", {10, 10}, {100, 100}));
  Show();
  ASSERT_EQ(split->Column(0).Size(), 100);
  ASSERT_EQ(split->Row(0).Size(), 100);
  ZCursorImage* custom = nullptr;
  struct Case {
    // The bands cover pixels 100 to 107 on both axes: the first point is in both, the second in
    // the column band alone, the third in the row band alone.
    ZPoint at;
    int32_t cursor;
  } cursors[] = {{{103, 103}, 10}, {{103, 50}, 12}, {{50, 103}, 11}};
  for (const Case& k : cursors) EXPECT_EQ(split->GetCursorAt(k.at, custom), k.cursor) << k.at.x << "," << k.at.y;
  // The drag goes 40 left and 40 down, so 100 becomes 60 and 140; the last cell starts one band of
  // 8 later, at 68 and 148.
  Drag({103, 103}, {63, 143});
  EXPECT_EQ(split->Column(0).Size(), 60);
  EXPECT_EQ(split->Row(0).Size(), 140);
  EXPECT_EQ(bed.Find("w/split/d")->placement.position.x, 68);
  EXPECT_EQ(bed.Find("w/split/d")->placement.position.y, 148);
}

TEST_F(Splitters, StateKeysAndDamagedSizes) {
  Make({208, 208}, 2, 2);
  // The window is not shown in this test, so no layout rescales these sizes before they are saved.
  split->Column(0).SetSize(30);
  split->Column(1).SetSize(40);
  split->Row(0).SetSize(50);
  split->Row(1).SetSize(60);
  ZDataItem saved;
  split->SaveState(saved);
  EXPECT_EQ(saved.FindAttribute(ZHashedKey("row1"))->AsDouble(), 60);
  EXPECT_EQ(saved.FindAttribute(ZHashedKey("columns0"))->AsDouble(), 30);
  ZDataItem only;
  // Each key is judged on its own: 77.5 is taken, while infinity, a negative number and a NaN
  // leave 60, 40 and 30 as they were.
  only.SetAttribute(ZHashedKey("row0"), ZVariant(77.5));
  only.SetAttribute(ZHashedKey("row1"), ZVariant(std::numeric_limits<double>::infinity()));
  only.SetAttribute(ZHashedKey("columns1"), ZVariant(-3.0));
  only.SetAttribute(ZHashedKey("columns0"), ZVariant(std::nan("")));
  split->LoadState(only);
  EXPECT_EQ(split->Row(0).Size(), 77.5);
  EXPECT_EQ(split->Row(1).Size(), 60);
  EXPECT_EQ(split->Column(0).Size(), 30);
  EXPECT_EQ(split->Column(1).Size(), 40);
}

TEST_F(Splitters, DefinitionsDealChildrenAndHoldTheGridSize) {
  ZContentControlsScope controls;
  struct Case {
    const char* rows;
    const char* columns;
    int32_t wantRows, wantColumns;
    // Tells whether cell 0, 0 exists to take the first child. A count held to 0 on either axis
    // leaves no cell at all.
    bool placed;
  } cases[] = {{"1", "2", 1, 2, true},
               {"0", "2", 0, 2, false},
               {"2", "0", 2, 0, false},
               {"-5", "2", 0, 2, false},
               {"100000", "3", 1024, 3, true},
               {"2", "2147483647", 2, 1024, true}};
  for (const Case& k : cases) {
    const std::string xml = std::string(R"(<w id="d"><vertical><splitter id="s" rows=")") + k.rows + R"(" columns=")" +
                            k.columns + R"("><static id="a" text="A"/><static id="b" text="B"/></splitter></vertical></w>)";
    ZControl* d = bed.WindowFromDefinition(xml, "d", {100, 100}, {16, 16}, true, &style);
    auto* s = dynamic_cast<ZSplitter*>(bed.Find("d/s"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RowCount(), k.wantRows) << k.rows;
    EXPECT_EQ(s->ColumnCount(), k.wantColumns) << k.columns;
    EXPECT_EQ(s->CellControl(0, 0) != nullptr, k.placed) << k.rows << " " << k.columns;
    if (!k.placed) EXPECT_EQ(bed.Find("d/s/a")->placement.size.x, 0);
    // The next pass uses the same ids, so this window has to go before the lookups run again.
    bed.Delete(d);
  }
}

TEST(SplitterParts, AppendGrowsByPowersOfTwoAndRebindsOwnStorage) {
  ZSplitterPartArray parts;
  ZSplitterLine line;
  line.SetSize(5);
  // Three is over two parts, so the capacity becomes 4. The fourth part fits, and the fifth moves
  // the storage to 8.
  parts.Append(3, line);
  EXPECT_EQ(parts.Count(), 3);
  EXPECT_EQ(parts.Capacity(), 4);
  parts.Append(1, line);
  EXPECT_EQ(parts.Capacity(), 4);
  parts.Append(1, line);
  EXPECT_EQ(parts.Capacity(), 8);
  // Each copy's size lives in the copy, also after the storage moved.
  for (int32_t i = 0; i < parts.Count(); ++i) EXPECT_EQ(parts[i].size, &parts[i].ownSize);
  // SetSize writes through the size pointer; if two parts shared one target, this 9 would show up
  // in the other as well.
  parts[0].SetSize(9);
  EXPECT_EQ(parts[1].Size(), 5);
  // A binding to outside storage stays there.
  double outside = 42;
  ZSplitterLine bound;
  bound.size = &outside;
  parts.Append(4, bound);
  // Five parts plus four make nine, which no longer fits in 8.
  EXPECT_EQ(parts.Count(), 9);
  EXPECT_EQ(parts.Capacity(), 16);
  EXPECT_EQ(parts[8].size, &outside);
  // Counts of 0 or less leave the list as it is.
  parts.Append(0, line);
  parts.Append(-3, line);
  EXPECT_EQ(parts.Count(), 9);
  ZSplitterPartArray small;
  small.Append(1, line);
  EXPECT_EQ(small.Capacity(), 1);
  small.Append(1, line);
  EXPECT_EQ(small.Capacity(), 2);
}

}  // namespace
