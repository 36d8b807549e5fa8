/*
 * Checks the box painters by comparing the exact text and order of the calls a recording drawer
 * receives. Box builds a standard frame and Paint runs it on a fresh recorder, dropping the clip
 * queries, so most shapes reduce to a table of expected strings. Tests that care about clipping
 * use the recorder directly, because there the queries, the clip changes and their order are the
 * point. Reordering paint calls in the painters therefore breaks these tests even when the picture
 * would be the same.
 */
#include "graphics/core/box_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/recording_drawer_testing.h"

namespace {

using Calls = std::vector<std::string>;

constexpr uint32_t kBorder = 0xFF111111u, kFill = 0xFF222222u, kFill2 = 0xFF333333u;

// The two fill colours are equal, so no gradient is painted unless a test changes one. Border mode
// 2 and fill mode 1 differ so that the mode in a recorded call shows which of the two was passed.
ZBoxFrame Box(int32_t shape, int32_t b, int32_t d, ZRect rect = {0, 0, 20, 10}) {
  ZBoxFrame box;
  box.rect = rect;
  box.shape = shape;
  box.borderWidth = b;
  box.cornerSize = d;
  box.borderColour = ZColor(kBorder);
  box.fillColour = ZColor(kFill);
  box.fillColour2 = ZColor(kFill);
  box.borderMode = 2;
  box.fillMode = 1;
  return box;
}

// The painting calls, without the clip queries.
Calls Paint(const ZBoxFrame& box, ZRect clip = {0, 0, 99, 79}) {
  ZRecordingDrawer rec;
  rec.clip = clip;
  PaintBoxFrame(rec, box);
  Calls out;
  for (const std::string& c : rec.calls)
    if (c != "GetClipRect") out.push_back(c);
  return out;
}

TEST(BoxFrame, InvisibleBoxPaintsNothingInAnyShape) {
  // Runs one past the last known shape, so the default branch is covered as well.
  for (int32_t shape = 0; shape <= 11; ++shape) {
    ZBoxFrame box = Box(shape, 3, 4);
    box.borderColour = ZColor(0x00FFFFFFu);
    box.fillColour = ZColor(0x00FFFFFFu);
    EXPECT_TRUE(Paint(box).empty()) << shape;
  }
}

TEST(BoxFrame, ShapesAndBorders) {
  struct Case {
    const char* name;
    ZBoxFrame box;
    Calls expected;
  };
  ZBoxFrame noFill = Box(0, 1, 0);
  noFill.fillColour = ZColor(0);
  // The default rect {0, 0, 20, 10} is 21 by 11 pixels, as both edges count. A border of 2 thus
  // puts the right strip at columns 19 to 20 and the fill at 2 to 18.
  const std::vector<Case> cases = {
      {"square thin",
       Box(0, 0, 0),
       {"FillRectangle {0,0,20,10} FF222222 1", "Rectangle {0,0,20,10} FF111111 2"}},
      {"square thick",
       Box(0, 2, 0),
       {"FillRectangle {2,2,18,8} FF222222 1", "FillRectangle {0,0,1,10} FF111111 2",
        "FillRectangle {19,0,20,10} FF111111 2", "FillRectangle {2,0,18,1} FF111111 2",
        "FillRectangle {2,9,18,10} FF111111 2"}},
      {"border only", noFill, {"Rectangle {0,0,20,10} FF111111 2"}},
      {"rounded",
       Box(1, 3, 4),
       {"FillRoundRectangle {0,0,20,10} 4 FF222222 1", "RoundRectangle {0,0,20,10} 4 FF111111 2"}},
      {"rounded without radius is square",
       Box(1, 1, 0),
       {"FillRectangle {1,1,19,9} FF222222 1", "Rectangle {0,0,20,10} FF111111 2"}},
      {"left and right strips",
       Box(5, 3, 0),
       {"FillRectangle {3,3,17,7} FF222222 1", "FillRectangle {0,3,2,7} FF111111 2",
        "FillRectangle {18,3,20,7} FF111111 2"}},
      {"top strip",
       Box(6, 2, 0),
       {"FillRectangle {2,2,18,8} FF222222 1", "FillRectangle {2,0,18,1} FF111111 2"}},
      {"bottom strip",
       Box(7, 2, 0),
       {"FillRectangle {2,2,18,8} FF222222 1", "FillRectangle {2,9,18,10} FF111111 2"}},
      {"chamfer not deeper than the border", Box(9, 2, 2), {"FillRectangle {2,2,18,8} FF222222 1"}},
      {"bevel",
       Box(10, 2, 0),
       // The rows run from l + b - 1 - i to r - b + i: one column short on the right.
       {"FillRectangle {2,2,18,8} FF222222 1", "FillRectangle {1,0,18,0} FF111111 2",
        "FillRectangle {1,10,18,10} FF111111 2", "FillRectangle {0,1,19,1} FF111111 2",
        "FillRectangle {0,9,19,9} FF111111 2", "FillRectangle {0,2,1,8} FF111111 2",
        "FillRectangle {19,2,20,8} FF111111 2"}},
      {"unknown shape, thick: no border", Box(11, 2, 0), {"FillRectangle {2,2,18,8} FF222222 1"}},
      {"unknown shape, thin",
       Box(11, 1, 0),
       {"FillRectangle {1,1,19,9} FF222222 1", "Rectangle {0,0,20,10} FF111111 2"}},
      {"thin chamfer",
       Box(9, 1, 3),
       {"FillPolygon [(0,3),(0,7),(3,10),(17,10),(20,7),(20,3),(17,0),(3,0)] FF222222 1 (0,0)",
        "PolyLine [(0,3),(0,7),(3,10),(17,10),(20,7),(20,3),(17,0),(3,0),(0,3)] pen(FF111111,1,2) (0,0)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Paint(c.box), c.expected) << c.name;
}

TEST(BoxFrame, ThickChamferPaintsInnerOctagonCornersAndStrips) {
  const Calls calls = Paint(Box(9, 2, 4));
  // One inner fill, four corner bands, two side strips and two top and bottom strips. The assert
  // stops the test here, since the lines below index into the list.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0], "FillPolygon [(2,4),(2,6),(4,8),(16,8),(19,6),(19,4),(16,1),(4,1)] FF222222 1 (0,0)");
  EXPECT_EQ(calls[1], "FillPolygon [(0,4),(2,4),(5,2),(5,0)] FF111111 2 (0,0)");
  EXPECT_EQ(calls[4], "FillPolygon [(20,4),(18,4),(16,2),(16,0)] FF111111 2 (0,0)");
  // The inset is d + 1 = 5 at both ends, so of rows 0 to 10 only row 5 is left for the side strip.
  EXPECT_EQ(calls[5], "FillRectangle {0,5,1,5} FF111111 2");
  EXPECT_EQ(calls[7], "FillRectangle {5,0,15,1} FF111111 2");
}

TEST(BoxFrame, RoundCornersSkipWhatTheClipHidesAndGiveTheClipBack) {
  ZRecordingDrawer rec;
  // The clip starts at row 10 while the top corner squares cover rows 0 to 3, so both are skipped
  // without a clip change or a circle. The strips are still issued in full, the top one included,
  // because the painter itself tests only the corners against the clip.
  rec.clip = {0, 10, 99, 79};
  ZBoxFrame box = Box(2, 4, 0, {0, 0, 50, 50});
  box.fillColour = ZColor(0);
  PaintBoxFrame(rec, box);
  const Calls expected = {
      "GetClipRect",
      "SetClipRect {0,47,3,50}",
      "FillCircle (4,46) 4 FF111111 2",
      "SetClipRect {47,47,50,50}",
      "FillCircle (46,46) 4 FF111111 2",
      "SetClipRect {0,10,99,79}",
      "FillRectangle {0,4,3,46} FF111111 2",
      "FillRectangle {47,4,50,46} FF111111 2",
      "FillRectangle {4,0,46,3} FF111111 2",
      "FillRectangle {4,47,46,50} FF111111 2",
  };
  EXPECT_EQ(rec.calls, expected);
}

TEST(BoxFrame, GradientKinds) {
  const ZRect r{0, 0, 9, 9};
  // Indexed by kind; the empty last entry is kind 8, which paints nothing.
  const std::vector<Calls> expected = {
      {"FillRectangleGradient {0,0,9,9} FF222222 FF333333 2 1"},
      {"FillRectangleGradient {0,0,9,9} FF333333 FF222222 2 1"},
      {"FillRectangleGradient {0,0,9,4} FF222222 FF333333 2 1",
       "FillRectangleGradient {0,5,9,9} FF333333 FF222222 2 1"},
      {"FillRectangleGradient {0,0,9,4} FF333333 FF222222 2 1",
       "FillRectangleGradient {0,5,9,9} FF222222 FF333333 2 1"},
      {"FillRectangleGradient {0,0,9,9} FF222222 FF333333 1 1"},
      {"FillRectangleGradient {0,0,9,9} FF333333 FF222222 1 1"},
      {"FillRectangleGradient {0,0,4,9} FF222222 FF333333 1 1",
       "FillRectangleGradient {5,0,9,9} FF333333 FF222222 1 1"},
      {"FillRectangleGradient {0,0,4,9} FF333333 FF222222 1 1",
       "FillRectangleGradient {5,0,9,9} FF222222 FF333333 1 1"},
      {},
  };
  for (int32_t kind = 0; kind < 9; ++kind) {
    ZRecordingDrawer rec;
    FillGradientKind(rec, r, ZColor(kFill), ZColor(kFill2), kind, ZDrawingMode(1));
    EXPECT_EQ(rec.calls, expected[size_t(kind)]) << kind;
  }
  // The box asks for its gradient by a second colour that differs.
  ZBoxFrame box = Box(0, 1, 0, r);
  // Without a visible border the fill is not shrunk, so the gradient covers the whole rect
  // although borderWidth is 1.
  box.borderColour = ZColor(0);
  box.fillColour2 = ZColor(kFill2);
  box.gradientKind = 5;
  EXPECT_EQ(Paint(box), (Calls{"FillRectangleGradient {0,0,9,9} FF333333 FF222222 1 1"}));
  ZRecordingDrawer rec;
  // Direction 7 shows that the value reaches the drawer unchanged while the split stays left and
  // right.
  FillMirroredGradient(rec, r, ZColor(kFill), ZColor(kFill2), 7, ZDrawingMode(1));
  EXPECT_EQ(rec.calls, (Calls{"FillRectangleGradient {0,0,4,9} FF222222 FF333333 7 1",
                              "FillRectangleGradient {5,0,9,9} FF333333 FF222222 7 1"}));
}

TEST(DrawerStateGuard, ClipsRestoresAndLeavesAnEmptyClipAlone) {
  ZRecordingDrawer rec;
  rec.clip = {10, 10, 50, 50};
  {
    ZDrawerStateGuard guard(rec, {0, 0, 5, 5}, true);
    EXPECT_TRUE(guard.IsEmpty());
    EXPECT_EQ(rec.Last(), "GetClipRect");
    // The same guard recovers from an empty clip, and the result is cut to the clip saved at
    // construction.
    guard.SetClip({0, 0, 20, 20}, true);
    EXPECT_EQ(rec.Last(), "SetClipRect {10,10,20,20}");
    // Without intersect the new clip may lie wholly outside the saved one.
    guard.SetClip({0, 0, 5, 5}, false);
    EXPECT_EQ(rec.Last(), "SetClipRect {0,0,5,5}");
  }
  EXPECT_EQ(rec.Last(), "SetClipRect {10,10,50,50}");
  const size_t n = rec.calls.size();
  { ZDrawerStateGuard guard(rec, {0, 0, 5, 5}, true); }
  EXPECT_EQ(rec.calls.size(), n + 1);  // only the query: never armed, nothing given back
}

}  // namespace
