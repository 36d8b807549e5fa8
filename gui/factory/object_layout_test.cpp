/*
 * Checks where layouts put their children and which minimal sizes they report, against cells
 * written as text. A test attaches children with Child, giving a minimal size and optionally a
 * pair of ratios, runs the arranging or measuring pass, and reads the result from CellOf, from the
 * leftover rectangle and from the accumulators. Rectangles are left, top, right, bottom with
 * inclusive edges, so 0,0,49,99 is 50 columns by 100 rows and 0,0,-1,-1 is empty. The three groups
 * share one fixture under different aliases, which gives each its own suite name.
 */
#include "gui/factory/object_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/layout_testing.h"

namespace {

using ObjectLayout = ZLayoutTree;

// One column of children sharing 100 rows; ratio 0 means a fixed height.
TEST_F(ObjectLayout, ColumnShares) {
  // The default maxHeight is the largest int32_t, which no share of 100 rows reaches, so an entry
  // that leaves it out has no upper bound.
  struct Kid {
    int32_t ratio, height;
    int32_t maxHeight = 2147483647;
    bool stretch = true;
  };
  // Expects one cell per child, in the same order. Ratios 100 and 300 add up to 400, so the first
  // child gets 100 * 100 / 400 = 25 rows, 0 to 24, and the second the other 75.
  struct Case {
    const char* what;
    std::vector<Kid> kids;
    std::vector<std::string> cells;
  } cases[] = {
      {"ratios 100 and 300", {{100, 5}, {300, 5}}, {"0,0,49,24", "0,25,49,99"}},
      {"three equal ratios: the last takes the remainder",
       {{1, 5}, {1, 5}, {1, 5}},
       {"0,0,49,32", "0,33,49,65", "0,66,49,99"}},
      {"a maximal height of 20 passes the rows on", {{100, 5, 20}, {100, 5}}, {"0,0,49,19", "0,20,49,99"}},
      {"a cleared stretch flag stops at the minimal height", {{100, 10, 2147483647, false}, {100, 5}},
       {"0,0,49,9", "0,10,49,99"}},
      {"fixed children too long for the column leave ratio children no rows",
       {{0, 60}, {100, 5}, {0, 60}},
       {"0,0,49,59", "0,60,49,59", "0,60,49,119"}},
      {"a negative ratio counts as fixed, not as minus its size",
       {{5, 5}, {-5, 10}},
       {"0,0,49,89", "0,90,49,99"}},
  };
  // Three equal ratios get 33, 33 and 34 rows. A child held to 20 or to 10 rows leaves 80 or 90 to
  // the next. Two fixed heights of 60 exceed the column, so the ratio child between them gets an
  // empty cell, 60 to 59, and the last one ends at 119, beyond the rectangle.
  for (const Case& k : cases) {
    ZObjectLayout layout(nullptr, ZObjectLayout::kVertical);
    std::vector<ZControl*> kids;
    for (const Kid& d : k.kids) {
      ZControl* c = Child(&layout, {50, d.height}, {100, d.ratio});
      c->maximalSize.y = d.maxHeight;
      c->layoutStretchY = d.stretch;
      kids.push_back(c);
    }
    ZRect rest;
    layout.ArrangeInRect({0, 0, 49, 99}, win, rest);
    // The column hands no space on: the rest is empty even where the children overrun the 100
    // rows.
    EXPECT_EQ(Text(rest), "0,0,-1,-1") << k.what;
    for (size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(Text(CellOf(kids[i])), k.cells[i]) << k.what << " #" << i;
    // The layout is still in scope here, so it outlives its children in each case.
    for (ZControl* c : kids) delete c;
  }
}

TEST_F(ObjectLayout, OneVisibleChildFillsEverythingWhateverItsRatioAndSize) {
  ZObjectLayout layout(nullptr, ZObjectLayout::kVertical);
  ZControl* hidden = Child(&layout, {10, 10});
  hidden->SetVisible(false);
  ZControl* only = Child(&layout, {10, 10}, {100, 100});
  // The maximum of 20 by 20 does not bound the cell: a lone visible child gets the full 100 by 50,
  // and the hidden one before it does not count as a sibling.
  only->maximalSize = {20, 20};
  ZRect rest;
  layout.ArrangeInRect({5, 5, 104, 54}, win, rest);
  EXPECT_EQ(Text(CellOf(only)), "5,5,104,54");
}

TEST_F(ObjectLayout, SpacingAndSpaceSeparateTheChildren) {
  SetSpacing(3);
  ZObjectLayout layout(nullptr, ZObjectLayout::kVertical);
  ZControl* a = Child(&layout, {10, 10}, {100, 0});
  a->layoutParameter = 7;  // "space"
  ZControl* b = Child(&layout, {10, 10});
  ZRect rest;
  layout.ArrangeInRect({0, 0, 9, 99}, win, rest);
  EXPECT_EQ(Text(CellOf(b)), "0,20,9,99");  // 10 + 3 + 7
  ZSizeAccumulators sizes;
  // Across the column the spacing is added once to the widest child, 10 + 3. Along it the 3 and
  // the 7 stand between the two children and nothing follows the last one.
  layout.MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedWidth, 13);
  EXPECT_EQ(sizes.innerHeight, 10 + 3 + 7 + 10);
}

TEST_F(ObjectLayout, AReversedRowGivesTheTransparentFirstChildWhatIsLeft) {
  ZObjectLayout layout(nullptr, ZObjectLayout::kHorizontal);
  // Placing starts at the right edge with the last child: 30 columns from 70 to 99, then 20 from
  // 50 to 69. The transparent first child is left with 0 to 49.
  layout.reverse = true;
  ZControl* caption = Child(&layout, {5, 10}, {0, 100});
  caption->flags.transparent = true;
  ZControl* one = Child(&layout, {20, 10}, {0, 100});
  ZControl* two = Child(&layout, {30, 10}, {0, 100});
  ZRect rest;
  layout.ArrangeInRect({0, 0, 99, 9}, win, rest);
  EXPECT_EQ(Text(CellOf(two)), "70,0,99,9");
  EXPECT_EQ(Text(CellOf(one)), "50,0,69,9");
  EXPECT_EQ(caption->placement.position.x, 0);
  EXPECT_EQ(caption->placement.size.x, 5);  // fixed: keeps its width inside the 50 columns
}

TEST_F(ObjectLayout, ARowKeepsTheProportionsOfAKeepRatioChild) {
  ZObjectLayout layout(nullptr, ZObjectLayout::kHorizontal);
  ZControl* square = Child(&layout, {10, 10});
  // Both flags are needed for the square 10 by 10 minimum to fix the proportion at 1:1; the
  // smaller of the two limits, 40 rows, then sets both sides.
  square->layoutSaveRatioX = square->layoutSaveRatioY = true;
  ZControl* after = Child(&layout, {10, 10});
  ZRect rest;
  layout.ArrangeInRect({0, 0, 199, 39}, win, rest);
  // free 200 less the later child's minimal width: 190, but 40 rows allow 40 columns.
  EXPECT_EQ(square->placement.size, (ZPoint{40, 40}));
  EXPECT_EQ(Text(CellOf(after)), "40,0,199,39");
}

TEST_F(ObjectLayout, SpaceIsReadAndResizabilityFollowsRatios) {
  ZObjectLayout layout(nullptr, ZObjectLayout::kVertical);
  ZControl* c = Child(&layout, {10, 10}, {0, 100});
  ZDataItem node("control");
  node.SetAttribute(ZHashedKey("Space"), ZVariant(int32_t(6)));
  layout.ReadChildAttributes(c, node);
  EXPECT_EQ(c->layoutParameter, 6);
  // A plain control has no layouts and so cannot grow; one with a growing layout can.
  new ZStackingTestLayout(c);
  // The result is 2 when the child can grow in height and 1 when it can grow in width, following
  // which of its two ratios is not zero. A hidden child adds nothing.
  EXPECT_EQ(layout.GetResizability(), 2);
  c->layoutRatio = {100, 0};
  EXPECT_EQ(layout.GetResizability(), 1);
  c->SetVisible(false);
  EXPECT_EQ(layout.GetResizability(), 0);
}

TEST_F(ObjectLayout, AColumnMeasuresForItsLargestRatioNeed) {
  ZObjectLayout layout(nullptr, ZObjectLayout::kVertical);
  Child(&layout, {40, 30}, {100, 100});
  // This child does not decide the height: 10 rows at 300 of 400 need a column of only about 13.
  Child(&layout, {60, 10}, {100, 300});
  Child(&layout, {20, 5}, {100, 0});
  ZSizeAccumulators sizes;
  // The width consumed is taken off an inner width already gathered: the widest child uses 60 of
  // these 100 and leaves 40.
  sizes.innerWidth = 100;
  layout.MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedWidth, 60);
  EXPECT_EQ(sizes.innerWidth, 40);
  // 30 rows at ratio 100 of 400 need a column of 120 for the shares, plus the fixed 5.
  EXPECT_EQ(sizes.innerHeight, 125);
}

TEST_F(ObjectLayout, HugeRatiosMeasureWithinTheLargestExtent) {
  ZObjectLayout layout(nullptr, ZObjectLayout::kVertical);
  Child(&layout, {10, 10}, {100, 2147483647});
  Child(&layout, {10, 10}, {100, 1});  // 10 rows at this ratio ask for 10 × 2^31
  // The lowest int32_t, written as a difference because 2147483648 does not fit the type before
  // the sign is applied. Being negative it counts as fixed, so it keeps its 10 rows.
  Child(&layout, {10, 10}, {100, -2147483647 - 1});
  ZSizeAccumulators sizes;
  layout.MeasureMinimal(win, sizes);
  // The need of 10 × 2^31 does not fit 32 bits; the result is held to 2^24, with the fixed 10 rows
  // not added on top.
  EXPECT_EQ(sizes.innerHeight, 1 << 24);
  ZRect rest;
  layout.ArrangeInRect({0, 0, 9, 99}, win, rest);
  // The fixed child takes 10 of the 100 rows. Of the other 90 this share is just under 90 and
  // rounds down to 89.
  EXPECT_EQ(layout.Controls()[0]->placement.size.y, 89);  // 2^31 - 1 parts of 90 rows
  EXPECT_EQ(layout.Controls()[1]->placement.size.y, 1);   // the remainder
}

using SideLayout = ZLayoutTree;

TEST_F(SideLayout, ATopStripOf45) {
  SetSpacing(5);
  auto* top = new ZSideLayout(win, ZSideLayout::kTop);
  Child(top, {20, 30}, {0, 0});
  Child(top, {20, 40}, {0, 0});
  ZRect rest;
  top->ArrangeInRect({0, 0, 99, 99}, win, rest);
  // The strip is as high as its tallest child plus the spacing, 40 + 5, and the rest begins right
  // below it.
  EXPECT_EQ(Text(rest), "0,45,99,99");
  ZSizeAccumulators sizes;
  top->MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedHeight, 45);
  EXPECT_EQ(sizes.gapTop, 5);  // nothing inside takes the spacing yet
}

TEST_F(SideLayout, InvisibleChildrenTakeNothing) {
  auto* left = new ZSideLayout(win, ZSideLayout::kLeft);
  Child(left, {20, 30})->SetVisible(false);
  ZRect rest;
  left->ArrangeInRect({0, 0, 99, 99}, win, rest);
  EXPECT_EQ(Text(rest), "0,0,99,99");
  ZSizeAccumulators sizes;
  // A value other than zero shows that measuring leaves the accumulators alone when no child is
  // visible.
  sizes.innerWidth = 7;
  left->MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedWidth, 0);
  EXPECT_EQ(sizes.innerWidth, 7);
}

TEST_F(SideLayout, ADirectionOutsideTheFourSidesThrows) {
  // The constructor accepts the value; the exception comes when the layout is arranged or
  // measured.
  ZSideLayout layout(nullptr, 4);
  Child(&layout, {10, 10});
  ZRect rest;
  ZSizeAccumulators sizes;
  // One pass per operation, since the first exception leaves the try block. ADD_FAILURE does not
  // return, so the second pass runs even if the first did not throw.
  for (int pass = 0; pass < 2; ++pass) {
    try {
      if (pass == 0)
        layout.ArrangeInRect({0, 0, 9, 9}, win, rest);
      else
        layout.MeasureMinimal(win, sizes);
      ADD_FAILURE() << "no exception";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Invalid side-layout direction.");
    }
  }
}

// The strips of several layouts on one owner follow one another.
TEST_F(SideLayout, ATopAndALeftStripOnOneOwnerDoNotOverlap) {
  SetSpacing(2);
  // The expected cells rest on a window of exactly 200 by 100, so it must not size itself.
  win->autoSize = false;
  win->placement.size = {200, 100};
  auto* top = new ZSideLayout(win, ZSideLayout::kTop);
  ZControl* header = Child(top, {50, 20});
  auto* left = new ZSideLayout(win, ZSideLayout::kLeft);
  ZControl* bar = Child(left, {30, 10});
  auto* client = new ZControl(win, "client");
  win->SetClientControl(client);
  // The strips are cut in the order the layouts were made. The header takes rows 0 to 19 across
  // the full width, the spacing moves the bar to 22, and 30 + 2 columns of the bar move the client
  // to 32.
  win->RelayoutWindow();
  EXPECT_EQ(Text(CellOf(header)), "0,0,199,19");
  EXPECT_EQ(Text(CellOf(bar)), "0,22,29,99");
  EXPECT_EQ(Text(CellOf(client)), "32,22,199,99");
  // Measured the same way: the header's width covers the bar and its spacing; the
  // height is both strips.
  EXPECT_EQ(win->placement.minimalSize, (ZPoint{50, 20 + 2 + 10}));
}

TEST_F(SideLayout, ASinglePlasticChildTakesItsExtentForTheStrip) {
  auto* top = new ZSideLayout(win, ZSideLayout::kTop);
  auto* text = new ZPlasticTestControl(win, 1000);
  top->AddControlAndResetPlacement(text);
  ZRect rest;
  top->ArrangeInRect({0, 0, 99, 99}, win, rest);
  // The minimal height is set while arranging, from the 100 columns on offer, and the strip takes
  // the same 10 rows.
  EXPECT_EQ(text->placement.minimalSize.y, 10);
  EXPECT_EQ(Text(rest), "0,10,99,99");
}

// A row of a label and an edit that share it with a spacer, and a fixed button: by its
// ratio shares it needs three edits' width; told to shrink, no more than its children,
// placed whole below the shares' need and as before at or above it.
TEST_F(SideLayout, ARowThatShrinksToItsChildrenPlacesEachWholeAndAsBeforeWhenWide) {
  auto* top = new ZSideLayout(win, ZSideLayout::kTop);
  ZControl* label = Child(top, {40, 10});
  label->layoutStretchX = false;
  ZControl* spacer = Child(top, {0, 10});
  ZControl* edit = Child(top, {60, 10});
  ZControl* button = Child(top, {20, 10}, {0, 100});
  const std::vector<ZControl*> row{label, spacer, edit, button};
  auto measured = [&] {
    ZSizeAccumulators sizes;
    top->MeasureMinimal(win, sizes);
    return sizes.innerWidth;
  };
  // The right edge is inclusive, hence width - 1. The cells are joined into one string so that two
  // placements compare as a whole.
  auto placed = [&](int32_t width) {
    ZRect rest;
    top->ArrangeInRect({0, 0, width - 1, 99}, win, rest);
    std::string cells;
    for (ZControl* c : row) cells += Text(CellOf(c)) + " ";
    return cells;
  };
  EXPECT_EQ(measured(), 3 * 60 + 20);
  std::vector<std::string> before;
  // Recorded before the flag is set, at exactly the shares' need of 200 and well above it.
  for (int32_t width : {200, 320}) before.push_back(placed(width));
  top->shrinksToMinimal = true;
  EXPECT_EQ(measured(), 40 + 0 + 60 + 20);
  // 120 is the bare sum of the children's widths and 199 the last width below the shares' need.
  for (int32_t width : {120, 150, 199}) {
    SCOPED_TRACE(width);
    placed(width);
    // Starts at -1 so that a first cell at column 0 passes. The spacer may be empty: a cell from
    // 40 to 39 sets this to 39, and the next may start at 40.
    int32_t right = -1;
    for (ZControl* c : row) {
      const ZRect cell = CellOf(c);
      EXPECT_GE(cell.Width(), c->placement.minimalSize.x);
      EXPECT_GT(cell.left, right) << "overlaps the one before";
      right = cell.right;
    }
    EXPECT_LE(right, width - 1);
  }
  EXPECT_EQ(placed(200), before[0]);
  EXPECT_EQ(placed(320), before[1]);
}

using OverlayLayout = ZLayoutTree;

TEST_F(OverlayLayout, OnlyTheFirstVisibleChildIsPlacedAndTheLargestMeasured) {
  auto* overlay = new ZOverlayLayout(win);
  ZControl* a = Child(overlay, {80, 10});
  ZControl* b = Child(overlay, {20, 20});
  ZControl* c = Child(overlay, {10, 60});
  a->SetVisible(false);
  c->SetVisible(false);
  // A position the overlay would not assign, so that a hidden child that was moved after all shows
  // up below.
  a->placement.position = c->placement.position = {-5, -5};
  ZRect rest;
  overlay->ArrangeInRect({1, 2, 50, 40}, win, rest);
  EXPECT_EQ(Text(CellOf(b)), "1,2,50,40");
  EXPECT_EQ(Text(rest), "0,0,-1,-1");
  EXPECT_EQ(a->placement.position, (ZPoint{-5, -5}));
  EXPECT_EQ(c->placement.position, (ZPoint{-5, -5}));
  // Measuring counts hidden children as well: the width of 80 comes from the first and the height
  // of 60 from the third, though neither is placed.
  ZSizeAccumulators sizes;
  overlay->MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.innerWidth, 80);
  EXPECT_EQ(sizes.innerHeight, 60);
  EXPECT_EQ(sizes.consumedWidth, 0);
}

}  // namespace
