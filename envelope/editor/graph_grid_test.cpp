/*
 * Tests the grid's subdivision rule, its fills, the sorted label list and the label layout, mostly
 * from tables of cases. Fill tests call a setter and read the lines back. Layout tests fill a
 * grid, give its labels a painter with a fixed character size through Stub, and run ComputeLines
 * through LayOut, so the expected pixels can be worked out by hand. Stub has to come after the
 * fill, which replaces the lines, and before LayOut, which measures them.
 */
#include "envelope/editor/graph_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "graphics/core/recording_drawer_testing.h"
#include "gui/content/content.h"
#include "text/units.h"

namespace {

// An empty label is answered before its text is asked for, so closing lines compare equal to "".
std::string Label(const ZGraphGridLine& l) { return l.label.IsEmpty() ? "" : l.label.GetText().ToUtf8(); }

// The rows up to 180 are the small steps and fixed cases; the rest go through the divisors. 360 is
// divided by 5, 6 and 6 to give 72, 12, 2; 72 by 6, 6 and 2 to give 12, 2, 1; 11 fits no divisor
// and stays as it is.
TEST(GraphGrid, SubdivisionsFollowTheFixedCasesAndTheDivisorStages) {
  struct Case {
    int32_t n, s1, s2, s3;
  } cases[] = {{1, 1, 1, 1},     {9, 1, 1, 1},    {10, 2, 1, 1},   {12, 2, 1, 1},    {20, 5, 1, 1},
               {25, 5, 1, 1},    {50, 10, 2, 1},  {60, 20, 5, 1},  {100, 20, 5, 1},  {180, 60, 10, 2},
               {11, 11, 11, 11}, {15, 3, 1, 1},   {16, 2, 1, 1},   {24, 4, 1, 1},    {30, 6, 1, 1},
               {72, 12, 2, 1},   {90, 18, 3, 1},  {200, 40, 8, 1}, {360, 72, 12, 2}, {1000, 200, 40, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(ZGraphGrid::GetSubdivisions(c.n), (ZGraphGrid::Subdivisions{c.s1, c.s2, c.s3})) << c.n;
}

// Each fill: the line count, and a check over every line.
struct FillCase {
  const char* name;
  std::function<void(ZGraphGrid&)> fill;
  // The exact number of lines, or -1 where only the check sets bounds.
  int32_t count;
  std::function<void(const ZGraphGrid&)> check;
};

TEST(GraphGrid, FillOperations) {
  const FillCase cases[] = {
      {"percent -100..100 by 50", [](ZGraphGrid& g) { g.SetPercentLines(-100, 100, 50); }, 201,
       [](const ZGraphGrid& g) {
         for (int32_t i = 0; i < 201; ++i) {
           const ZGraphGridLine& l = *g.Lines()[i];
           const int32_t v = i - 100;
           // Step 50 has the subdivisions 10, 2 and 1, so odd values are level 3. The remainders
           // also hold for negative values: -50 is level 0 and -7 is level 3.
           const int32_t want = v % 50 == 0 ? 0 : v % 10 == 0 ? 1 : v % 2 == 0 ? 2 : 3;
           EXPECT_EQ(l.level, want) << v;
           EXPECT_EQ(Label(l), std::to_string(v) + "%");
           EXPECT_DOUBLE_EQ(l.position, (v + 100) / 200.0);
         }
       }},
      {"percent 0..100 by 20", [](ZGraphGrid& g) { g.SetPercentLines(0, 100, 20); }, 101,
       [](const ZGraphGrid& g) {
         // Step 20 divides into 5, 1 and 1. As the second subdivision is already 1, no line can
         // reach level 3.
         for (int32_t v = 0; v <= 100; ++v)
           EXPECT_EQ(g.Lines()[v]->level, v % 20 == 0 ? 0 : v % 5 == 0 ? 1 : 2) << v;
       }},
      {"numbers 1..16", [](ZGraphGrid& g) { g.SetNumberLines(1, 16, 1); }, 16,
       [](const ZGraphGrid& g) {
         // With a step of 1 every value is a multiple of the step, hence level 0 throughout.
         for (int32_t i = 0; i < 16; ++i) {
           EXPECT_EQ(g.Lines()[i]->level, 0);
           EXPECT_EQ(Label(*g.Lines()[i]), std::to_string(i + 1));
         }
         EXPECT_EQ(g.Lines()[0]->position, 0);
         EXPECT_EQ(g.Lines()[15]->position, 1);
       }},
      {"steps 0..4", [](ZGraphGrid& g) { g.SetStepLines(0, 4, 1); }, 5,
       [](const ZGraphGrid& g) {
         // The fifth label is empty: the range stops before 4, and the closing line at 1 has no
         // text.
         const char* labels[] = {"0", "1", "2", "3", ""};
         for (int32_t i = 0; i < 5; ++i) {
           EXPECT_DOUBLE_EQ(g.Lines()[i]->position, i * 0.25);
           EXPECT_EQ(Label(*g.Lines()[i]), labels[i]);
         }
       }},
      {"formatted 0..0", [](ZGraphGrid& g) { g.SetFormattedLines(0, 0, 0.1); }, 0, [](const ZGraphGrid&) {}},
      {"formatted 0..2 by 0.1", [](ZGraphGrid& g) { g.SetFormattedLines(0, 2, 0.1); }, 2001,
       [](const ZGraphGrid& g) {
         // ASSERT stops at the first wrong line instead of reporting up to 2001 of them.
         for (int32_t m = 0; m <= 2000; ++m)
           ASSERT_EQ(g.Lines()[m]->level, m % 100 == 0 ? 0 : m % 20 == 0 ? 1 : m % 5 == 0 ? 2 : 3) << m;
         EXPECT_DOUBLE_EQ(g.Lines()[1000]->position, 0.5);
         // The range ends at 2 s, within the 10 s up to which labels are formatted with true.
         EXPECT_EQ(Label(*g.Lines()[1500]), FormatMilliseconds(1500, true).ToUtf8());
       }},
      {"a 0.0005 s step", [](ZGraphGrid& g) { g.SetFormattedLines(0, 0.002, 0.0005); }, 5,
       [](const ZGraphGrid& g) {
         // Half a millisecond is off the whole-millisecond raster, where lines are not subdivided
         // and have level 0.
         for (const ZGraphGridLine* l : g.Lines()) EXPECT_EQ(l->level, 0);
         EXPECT_DOUBLE_EQ(g.Lines()[1]->position, 0.25);
       }},
      {"bar beats", [](ZGraphGrid& g) { g.InitBarBeats(); }, 17,
       [](const ZGraphGrid& g) {
         for (int32_t i = 0; i < 16; ++i) {
           EXPECT_DOUBLE_EQ(g.Lines()[i]->position, i / 16.0);
           EXPECT_EQ(g.Lines()[i]->level, i % 4 == 0 ? 0 : 1);
         }
         EXPECT_EQ(Label(*g.Lines()[0]), "1");
         EXPECT_EQ(Label(*g.Lines()[1]), "1.2");
         EXPECT_EQ(Label(*g.Lines()[15]), "4.4");
         EXPECT_EQ(Label(*g.Lines()[16]), "");
         EXPECT_EQ(g.Lines()[16]->position, 1);
       }},
      // An hour at 0.1 s would be 3.6 million lines; the finest levels go first.
      {"an hour of time lines", [](ZGraphGrid& g) { g.SetFormattedLines(0, 3600, 0.1); }, -1,
       [](const ZGraphGrid& g) {
         // Even the 36001 level 0 lines exceed the cap, so every second one is kept, 18001 lines.
         // The lower bound catches thinning that goes much too far.
         EXPECT_LE(g.Lines().Count(), kMaxGridLines);
         EXPECT_GT(g.Lines().Count(), kMaxGridLines / 4);
         EXPECT_EQ(g.Lines()[0]->position, 0);
         EXPECT_DOUBLE_EQ(g.Lines()[g.Lines().Count() - 1]->position, 1);
       }},
      // A minute at 0.1 s drops only the finest level: a line every 5 ms.
      {"a minute of time lines", [](ZGraphGrid& g) { g.SetFormattedLines(0, 60, 0.1); }, 12001,
       [](const ZGraphGrid& g) {
         for (int32_t i = 0; i < g.Lines().Count(); ++i) {
           // Lines are 5 ms apart, so index 20 is 100 ms, a level 0 line.
           const int32_t m = i * 5;
           ASSERT_EQ(g.Lines()[i]->level, m % 100 == 0 ? 0 : m % 20 == 0 ? 1 : 2) << m;
         }
       }},
      // Degenerate fills give an empty grid rather than a division by zero or an endless loop.
      {"percent b = a", [](ZGraphGrid& g) { g.SetPercentLines(5, 5, 1); }, 0, [](const ZGraphGrid&) {}},
      {"numbers by 0", [](ZGraphGrid& g) { g.SetNumberLines(0, 10, 0); }, 0, [](const ZGraphGrid&) {}},
      {"steps by -1", [](ZGraphGrid& g) { g.SetStepLines(0, 10, -1); }, 0, [](const ZGraphGrid&) {}},
      {"time by 0", [](ZGraphGrid& g) { g.SetFormattedLines(0, 1, 0); }, 0, [](const ZGraphGrid&) {}},
      {"time by NaN", [](ZGraphGrid& g) { g.SetFormattedLines(0, 1, std::nan("")); }, 0, [](const ZGraphGrid&) {}},
      {"time by 1e-12", [](ZGraphGrid& g) { g.SetFormattedLines(0, 1, 1e-12); }, -1,
       [](const ZGraphGrid& g) { EXPECT_LE(g.Lines().Count(), kMaxGridLines); }},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZGraphGrid grid;
    grid.SetPercentLines(0, 10, 1);  // every fill replaces what was there
    c.fill(grid);
    // The count is asserted before the check runs, since the checks index lines that a short fill
    // would not have.
    if (c.count >= 0) {
      ASSERT_EQ(grid.Lines().Count(), c.count);
    }
    c.check(grid);
  }
}

TEST(GraphLabelList, InsertSortedPutsAnEqualPositionBeforeTheExistingOne) {
  // InsertSorted searches lists below 8 entries in line and longer ones by halving; 3 and 12 cover
  // both ways.
  for (int32_t n : {3, 12}) {
    SCOPED_TRACE(n);
    ZGraphLabelList list;
    for (int32_t i = 0; i < n; ++i) {
      auto* l = new ZGraphLabel;
      l->pixelPosition = i * 10;
      l->position = i;
      // Positions rise, so each label lands at the end of the list.
      EXPECT_EQ(list.InsertSorted(l), i);
    }
    auto* equal = new ZGraphLabel;
    equal->pixelPosition = 20;
    equal->position = -1;
    // Position 20 is already at index 2, so the new label takes that index and the old one moves
    // to 3.
    EXPECT_EQ(list.InsertSorted(equal), 2);
    EXPECT_EQ(list.labels[2]->position, -1);
    EXPECT_EQ(list.labels[3]->position, 2);
    auto* front = new ZGraphLabel;
    front->pixelPosition = -5;
    EXPECT_EQ(list.InsertSorted(front), 0);
    auto* mid = new ZGraphLabel;
    mid->pixelPosition = 25;
    // The list now begins -5, 0, 10, 20, 20, so 25 belongs at index 5, after both equal ones.
    EXPECT_EQ(list.InsertSorted(mid), 5);
    for (int32_t i = 1; i < list.labels.Count(); ++i)
      EXPECT_LE(list.labels[i - 1]->pixelPosition, list.labels[i]->pixelPosition);
  }
}

// --- label layout with a measuring stub: 6 pixels a character, 10 high ---

struct StubMeasure : ZContentPainter {
  ZContentPart* Clone() const override { return new StubMeasure(*this); }
  void Paint(const ZContentRef&, ZDrawer&, const ZRect&, uint8_t) override {}
  // The layout uses the width for a horizontal axis and the height for a vertical one, so both are
  // set.
  void GetSize(const ZContentRef& ref, ZDrawer&, int32_t& w, int32_t& h) override {
    w = 6 * ref.Get()->Text().Length();
    h = 10;
  }
  bool IsMultiline(const ZContentRef&) override { return false; }
  int32_t GetWidthForHeight(const ZContentRef&, ZDrawer&, int32_t) override { return 0; }
  int32_t GetHeightForWidth(const ZContentRef&, ZDrawer&, int32_t, int32_t&) override { return 0; }
  int32_t GetMinimalWidth(const ZContentRef&, ZDrawer&) override { return 0; }
  int32_t GetMinimalHeight(const ZContentRef&, ZDrawer&) override { return 0; }
};

void Stub(ZGraphGrid& grid) {
  for (ZGraphGridLine* l : grid.Lines()) {
    ZContent& c = l->label.MakeWritable();
    c.SetPainter(new StubMeasure, true);
    // The expected extents count characters only: "0%" is 2 * 6 = 12 pixels wide, with nothing
    // added around it.
    c.SetBorders(0, 0);
  }
}

struct Layout {
  // The list cannot be copied and must be empty when a layout starts, so LayOut fills a Layout by
  // reference and the tests use a fresh one for each run.
  ZGraphLabelList result;
  bool answer = false;
  std::vector<double> Labelled() const {
    std::vector<double> v;
    for (const ZGraphLabel* l : result.labels) v.push_back(l->position);
    return v;
  }
  // In the order the lines were listed: first those whose label collided, then the next finer
  // level.
  std::vector<double> Unlabelled() const {
    std::vector<double> v;
    for (const ZGraphMinorLine& m : result.minor) v.push_back(m.position);
    return v;
  }
};

void LayOut(ZGraphGrid& grid, Layout& out, const ZRect& axis, int32_t direction, double s, double e,
         ZGraphAxisOptions options = {4, true}) {
  ZRecordingDrawer drawer;
  // The last argument is the label colour, an index of 3 that a later test looks for on the
  // labels.
  out.answer = grid.ComputeLines(drawer, axis, direction, out.result, options, s, e, 3);
}

TEST(GraphGridLayout, AWholeViewLabelsLevelZeroAndListsLevelOne) {
  ZGraphGrid grid;
  grid.SetPercentLines(0, 100, 20);
  Stub(grid);
  Layout out;
  LayOut(grid, out, {0, 0, 500, 12}, 1, 0, 1);
  EXPECT_TRUE(out.answer);
  // Exact comparison works here, as v / 100.0 rounds to the same double as the decimal literal.
  EXPECT_EQ(out.Labelled(), (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1}));
  EXPECT_EQ(out.Unlabelled(), (std::vector<double>{0.05, 0.1, 0.15, 0.25, 0.3, 0.35, 0.45, 0.5, 0.55, 0.65, 0.7,
                                                   0.75, 0.85, 0.9, 0.95}));
  // The first label starts at its line, the last ends at its line, inner ones are centred.
  const auto& l = out.result.labels;
  EXPECT_EQ(l[0]->labelRect, (ZRect{0, 0, 11, 12}));             // "0%"
  EXPECT_EQ(l[5]->labelRect, (ZRect{500 - 24 + 1, 0, 500, 12}));  // "100%"
  // The label is 18 wide and its line is at pixel 100, so it starts 9 before it at 91 and ends at
  // 108.
  EXPECT_EQ(l[1]->labelRect, (ZRect{100 - 9, 0, 100 - 9 + 17, 12}));  // "20%"
  EXPECT_EQ(l[1]->label.Get()->textColourIndex, 3);
  EXPECT_EQ(grid.Lines()[20]->label.Get()->textColourIndex, 3);  // the grid's line took it too
}

TEST(GraphGridLayout, APartOfTheRangeShowsTheNextLevelAndListsTheOneAfter) {
  ZGraphGrid grid;
  grid.SetPercentLines(0, 100, 20);
  Stub(grid);
  Layout out;
  // The view shows 0.3 of the range on 600 pixels, so multiples of 5 are 100 pixels apart and
  // their labels cannot collide.
  LayOut(grid, out, {0, 0, 600, 12}, 1, 0.3, 0.6);  // threshold 1: levels 0 and 1 labelled
  EXPECT_TRUE(out.answer);
  std::vector<double> labelled = out.Labelled();
  // The end lines (off the view) plus every multiple of 5 inside.
  EXPECT_EQ(labelled.front(), 0);
  EXPECT_EQ(labelled.back(), 1);
  for (double p : {0.3, 0.35, 0.4, 0.45, 0.5, 0.55})
    EXPECT_NE(std::find_if(labelled.begin(), labelled.end(), [&](double q) { return std::fabs(q - p) < 1e-9; }),
              labelled.end())
        << p;
  // Level 2 comes back unlabelled, only inside the view.
  for (double p : out.Unlabelled()) {
    EXPECT_GE(p, 0.3 - 1e-9);
    EXPECT_LT(p, 0.6);
  }
  EXPECT_EQ(out.Unlabelled().size(), 24u);  // 30..59 without the multiples of 5
}

// In the crowded case label 0 covers 0..5 and label 10 covers 19..30. Label 4 covers 9..14 and
// just fits, as 9 is not below 5 + 4 and 14 is not above 19 - 4. Labels 1 to 3 come too near the
// first, and those from 5 on come too near label 4 or the last one, which leaves eight bare lines.
TEST(GraphGridLayout, CollisionsOutsideLabelsLabelsOffAndOneLine) {
  struct Case {
    const char* name;
    int32_t lines;  // numbers 0..lines-1
    ZRect axis;
    double s, e;
    bool labels;
    std::vector<double> labelled;  // positions * (lines - 1)
    int32_t unlabelled;
    bool answer;
  } cases[] = {
      // 0..10 over 30 px: 3 px apart, labels 6 or 12 wide and a gap of 4.
      {"crowded", 11, {0, 0, 30, 10}, 0, 1, true, {0, 4, 10}, 8, true},
      // Labels off: widths are 0, lines 6 apart stay apart.
      {"labels off", 11, {0, 0, 60, 10}, 0, 1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, true},
      // Labels off but closer than the gap: 2 px apart collide with every other one.
      {"labels off, close", 11, {0, 0, 20, 10}, 0, 1, false, {0, 2, 4, 6, 8, 10}, 5, true},
      // A narrow zoom far right: inner labels outside the axis vanish entirely.
      {"outside", 11, {0, 0, 100, 10}, 0.9, 1.0, true, {0, 9, 10}, 0, false},
      {"one line", 1, {0, 0, 100, 10}, 0, 1, true, {0}, 0, true},
      {"one line, narrow view", 1, {0, 0, 100, 10}, 0.5, 0.6, true, {0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZGraphGrid grid;
    // A range with equal ends would give no lines, so the one-line case fills 0..1 first and then
    // swaps that for a single line made by hand.
    grid.SetNumberLines(0, c.lines - 1 > 0 ? c.lines - 1 : 1, 1);
    if (c.lines == 1) {
      grid.ClearLines();
      ZContentRef ref;
      ZContentRef::FromText(ref, ZString("0"), 24);
      grid.AddLine(new ZGraphGridLine(0, ref, 0));
    }
    Stub(grid);
    Layout out;
    LayOut(grid, out, c.axis, 1, c.s, c.e, {4, c.labels});
    std::vector<double> want;
    // The table holds line numbers; the one-line case skips the division, which would be by zero.
    for (double p : c.labelled) want.push_back(c.lines > 1 ? p / (c.lines - 1) : p);
    EXPECT_EQ(out.Labelled(), want);
    EXPECT_EQ(static_cast<int32_t>(out.result.minor.size()), c.unlabelled);
    // A span below 0.2 needs four visible labels for true. The "outside" case spans 0.1 and shows
    // only 9 and 10, so it gives false.
    EXPECT_EQ(out.answer, c.answer);
  }
}

TEST(GraphGridLayout, AVerticalAxisGrowsUpwardsFromItsBottom) {
  ZGraphGrid grid;
  grid.SetNumberLines(0, 2, 1);
  Stub(grid);
  Layout out;
  // Any direction other than 1 means vertical. The axis is 100 high and labels are 10 high.
  LayOut(grid, out, {0, 100, 30, 200}, 2, 0, 1);
  ASSERT_EQ(out.result.labels.Count(), 3);
  EXPECT_EQ(out.result.labels[0]->position, 0);
  EXPECT_DOUBLE_EQ(out.result.labels[0]->pixelPosition, 200);
  EXPECT_EQ(out.result.labels[0]->labelRect, (ZRect{0, 191, 30, 200}));  // starts at its line, upwards
  EXPECT_EQ(out.result.labels[2]->labelRect, (ZRect{0, 100, 30, 109}));  // ends at its line
  // The middle line is 50 above the bottom and its label covers 45..54 upwards, which mirrors to
  // 200 - 54 = 146 and 200 - 45 = 155.
  EXPECT_EQ(out.result.labels[1]->labelRect, (ZRect{0, 146, 30, 155}));
}

TEST(GraphGridLayout, DegenerateViewsNeitherDivideByZeroNorHang) {
  ZGraphGrid grid;
  grid.SetPercentLines(0, 100, 20);
  Stub(grid);
  // A zero span, NaN, a huge span and one that overflows to infinity. The resulting pixels may be
  // NaN or far off, which GraphPixel turns into 0 or holds at its bounds.
  for (auto [s, e] : {std::pair{0.5, 0.5}, {std::nan(""), 1.0}, {0.0, 1e308}, {-1e308, 1e308}}) {
    Layout out;
    LayOut(grid, out, {0, 0, 300, 10}, 1, s, e);
    // The + 1 allows for a label of width 0, whose right edge is one less than its left.
    for (const ZGraphLabel* l : out.result.labels) EXPECT_LE(l->labelRect.left, l->labelRect.right + 1);
  }
  ZGraphGrid empty;
  Layout out;
  LayOut(empty, out, {0, 0, 300, 10}, 1, 0, 1);
  // A grid without lines answers false even for the whole view, as ComputeLines returns before it
  // looks at the span.
  EXPECT_FALSE(out.answer);
}

}  // namespace
