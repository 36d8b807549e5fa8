// Frame geometry: grips along the sides and at the corners, the cursors they show,
// and resizes held at the minimal and maximal sizes.
#include "gui/window/window_frame.h"

#include <gtest/gtest.h>

namespace {

using namespace zframe;

TEST(WindowFrame, GripsAreNarrowMidSideAndFullAtCorners) {
  const ZPoint size{400, 300};
  struct Case { ZPoint p; bool anchored; uint8_t area; int32_t cursor; };
  for (Case k : {Case{{395, 150}, false, kRight, 12},          // w - 5: inside the 6 px side grip
                 Case{{393, 150}, false, 0, 0},                // w - 7: outside it
                 Case{{5, 150}, false, kLeft, 12},
                 Case{{200, 296}, false, kBottom, 11},
                 Case{{200, 3}, false, kTop, 11},
                 Case{{380, 280}, false, kRight | kBottom, 10},  // 20 px in: the corner square
                 Case{{380, 20}, false, kRight | kTop, 10},      // the top right shows the same cursor
                 Case{{20, 20}, false, kLeft | kTop, 10},
                 Case{{20, 20}, true, 0, 0},                      // anchored: no left or top edges
                 Case{{380, 280}, true, kRight | kBottom, 10},
                 Case{{200, 150}, false, 0, 0}}) {
    uint8_t area = FrameHitArea(size, k.p, 24, true, true, k.anchored);
    EXPECT_EQ(area, k.area) << k.p.x << "," << k.p.y;
    EXPECT_EQ(FrameCursorKind(area), k.cursor) << k.p.x << "," << k.p.y;
  }
  EXPECT_EQ(FrameHitArea(size, {395, 296}, 24, true, false, false), kRight);
  EXPECT_EQ(FrameHitArea(size, {395, 296}, 24, false, false, false), 0);
}

TEST(WindowFrame, ResizesKeepTheOppositeEdgeAndTheLimits) {
  const ZPoint pos{100, 50}, size{400, 300}, minimal{150, 100}, maximal{600, 500};
  struct Case { const char* name; ZPoint press, to; uint8_t area; bool resX; ZFrameRect want; };
  for (const Case& k : {
           Case{"left wider", {2, 150}, {-50, 150}, kLeft, true, {50, 50, 450, 300}},
           Case{"left past the minimal width", {2, 150}, {390, 150}, kLeft, true, {350, 50, 150, 300}},
           Case{"right", {398, 150}, {448, 150}, kRight, true, {100, 50, 450, 300}},
           Case{"right past the maximal width", {398, 150}, {900, 150}, kRight, true, {100, 50, 600, 300}},
           Case{"right without a resizable x", {398, 150}, {448, 150}, kRight, false, {100, 50, 150, 300}},
           Case{"top left corner", {2, 2}, {-10, 20}, kLeft | kTop, true, {90, 70, 410, 280}},
           Case{"bottom", {200, 298}, {200, 1000}, kBottom, true, {100, 50, 400, 500}},
       }) {
    ZPoint grab = ResizeGrab(size, k.press, k.area);
    EXPECT_EQ(ComputeResizedRect(pos, size, k.to, k.area, grab, minimal, maximal, k.resX, true), k.want) << k.name;
  }
  EXPECT_EQ(ResizeGrab(size, {398, 150}, kRight), (ZPoint{2, 0}));
}

}  // namespace
