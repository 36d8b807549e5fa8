// The marker layer: grabbing the line or its tag, absolute and fine drags, the end
// of a drag without a release, the cursor, and the tags' places and text colours.
#include "envelope/editor/marker_layer.h"

#include <gtest/gtest.h>

#include "envelope/editor/envelope_graph_testing.h"

namespace {

struct MarkerBed : ZEnvelopeGraphBed {
  double value = 0.5;
  ZMarkerGraphLayer marker;
  int32_t changes = 0;
  struct Counter : ZEventReceiver {
    int32_t* n;
    void On(ZEventArgs24*) { ++*n; }
  } counter;
  MarkerBed() {
    layer.flags &= ~(ZGraphLayer::kVisible | ZGraphLayer::kInteractive);
    marker.value = &value;
    marker.colourIndex = 2;
    editor->AddLayer(&marker, false);
    counter.n = &changes;
    marker.changeEvent.Connect(&counter, &Counter::On);
  }
  ZBitmap Paint() {
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(window, shot);
    return shot;
  }
};

TEST(MarkerGraphLayer, GrabsWithinSevenPixelsAndStopsAtTheViewsEdge) {
  for (int32_t off : {7, 8, -7, -8}) {
    MarkerBed b;
    b.Mouse(zmsg::kLeftDown, 100 + off, 50, zinput::kLeftButton);
    EXPECT_EQ(b.marker.Dragging(), std::abs(off) < 8) << off;
  }
  MarkerBed b;
  b.Mouse(zmsg::kLeftDown, 104, 50, zinput::kLeftButton);
  b.Mouse(zmsg::kMouseMove, 154, 50, zinput::kLeftButton);  // the line keeps its 4 px offset
  EXPECT_DOUBLE_EQ(b.value, 0.75);
  b.Mouse(zmsg::kMouseMove, 260, 50, zinput::kLeftButton);  // past the plot's right edge
  EXPECT_DOUBLE_EQ(b.value, 1.0);
  b.Mouse(zmsg::kMouseMove, -60, 50, zinput::kLeftButton);
  EXPECT_DOUBLE_EQ(b.value, 0.0);
  EXPECT_EQ(b.changes, 3);
  b.Mouse(zmsg::kLeftUp, -60, 50);
  EXPECT_FALSE(b.marker.Dragging());
}

TEST(MarkerGraphLayer, AFineDragMovesByTheStepAndHoldsThePointer) {
  MarkerBed b;
  b.Mouse(zmsg::kLeftDown, 100, 50, zinput::kLeftButton);
  const ZPoint grabbed = b.bed.ws->GetCursorWindowPosition(b.window);
  b.Mouse(zmsg::kMouseMove, 150, 50, zinput::kLeftButton | zinput::kCtrl);
  EXPECT_NEAR(b.value, 0.51, 1e-12);
  EXPECT_EQ(b.bed.ws->GetCursorWindowPosition(b.window), grabbed);  // put back
  ZCursorImage* custom = nullptr;
  b.bed.backend->modifiers = zinput::kCtrl;
  EXPECT_EQ(b.marker.GetCursorAt(*b.editor, {0, 0}, custom), 13);
  b.bed.backend->modifiers = 0;
  EXPECT_EQ(b.marker.GetCursorAt(*b.editor, {0, 0}, custom), 12);
  // The button went up outside the window: the next move without buttons ends it.
  b.Mouse(zmsg::kMouseMove, 120, 50, 0);
  EXPECT_FALSE(b.marker.Dragging());
  EXPECT_NEAR(b.value, 0.51, 1e-12);
}

TEST(MarkerGraphLayer, TagsSitBesideTheLineAndGrabIt) {
  MarkerBed b;
  b.marker.caption = ZString("Start");
  b.marker.captionSide = 1;
  b.marker.captionPosition = 0;
  b.Paint();
  const ZRect start = b.marker.grabRect;
  EXPECT_EQ(start.left, 100);  // right of the line
  EXPECT_EQ(start.top, 0);     // at the top of the plot
  b.marker.caption = ZString("End");
  b.marker.captionSide = 255;
  b.marker.captionPosition = 1;
  b.Paint();
  const ZRect end = b.marker.grabRect;
  EXPECT_EQ(end.right, 100);  // left of it
  EXPECT_EQ(end.bottom, 200);  // at the bottom
  // A press on the tag grabs the line even far from it.
  ASSERT_GT(100 - end.left, 10);
  b.Mouse(zmsg::kLeftDown, end.left + 1, end.bottom - 2, zinput::kLeftButton);
  EXPECT_TRUE(b.marker.Dragging());
  ZCursorImage* custom = nullptr;
  b.Mouse(zmsg::kLeftUp, end.left + 1, end.bottom - 2);
  const ZPoint onTag{b.editor->placement.origin.x + end.left + 1, b.editor->placement.origin.y + end.bottom - 2};
  EXPECT_EQ(b.marker.GetCursorAt(*b.editor, onTag, custom), 12);
  // No caption, no tag.
  b.marker.caption = ZString();
  b.Paint();
  EXPECT_TRUE(b.marker.grabRect.IsEmpty());
}

// The darkest pixel inside the tag tells the text colour: white text on the style's
// dark colour, black text on a white own colour.
TEST(MarkerGraphLayer, TagTextColours) {
  for (bool white : {false, true}) {
    MarkerBed b;
    b.marker.caption = ZString("Start");
    b.marker.captionSide = 1;
    b.marker.colourIndex = 1;
    if (white) b.marker.ownColour = ZColor(0xFFFFFFFFu);
    ZBitmap shot = b.Paint();
    const ZRect r = b.marker.grabRect;
    const ZPoint o{b.editor->placement.origin.x, b.editor->placement.origin.y};
    int32_t darkest = 255, lightest = 0;
    for (int32_t y = r.top; y <= r.bottom; ++y)
      for (int32_t x = r.left + 1; x <= r.right; ++x) {
        const ZColor c(shot.PixelWord(o.x + x, o.y + y));
        const int32_t grey = (c.R() + c.G() + c.B()) / 3;
        darkest = std::min(darkest, grey), lightest = std::max(lightest, grey);
      }
    if (white)
      EXPECT_LT(darkest, 60);
    else
      EXPECT_GT(lightest, 200);
  }
}

TEST(MarkerGraphLayer, WithoutAValueItIsInert) {
  MarkerBed b;
  b.marker.value = nullptr;
  b.Mouse(zmsg::kLeftDown, 100, 50, zinput::kLeftButton);
  EXPECT_FALSE(b.marker.Dragging());
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(b.marker.GetCursorAt(*b.editor, {0, 0}, custom), -1);
}

}  // namespace
