// Touch messages through the window system: records reach the pressed control with
// their contact number, the window's pause swallows them, the cursor may not warp
// while one is handled, and a pressed control that goes away is forgotten.
#include <gtest/gtest.h>

#include "tests/support/gui_test_bed.h"

namespace {

struct TouchWindow : ::testing::Test {
  ZGuiTestBed bed;
  ZRecordingWindow* win = nullptr;
  ZRecordingWindow* pad = nullptr;
  void SetUp() override {
    win = bed.NewWindow("touch", {100, 100}, {300, 200});
    win->placement.outerRect = win->placement.visibleRect = {0, 0, 299, 199};
    pad = new ZRecordingWindow(win, ZString("pad"));
    pad->placement.origin = {50, 50};
    pad->placement.size = {100, 100};
    pad->placement.outerRect = pad->placement.visibleRect = {0, 0, 99, 99};
  }
  int64_t Touch(int32_t message, int64_t id, ZPoint p, bool inContact = true) {
    ZWindowMessage m = ZWindowMessage::Make(message, bed.H(win), id, inContact ? 1 : 0);
    m.x = p.x;
    m.y = p.y;
    return bed.ws->WindowProc(m);
  }
};

TEST_F(TouchWindow, ContactsReachThePressedControlAndDoubleTapsDoubleClick) {
  pad->answer = [](ZInputEvent&) { return 1; };
  Touch(zmsg::kTouchDown, 7, {60, 60});
  Touch(zmsg::kTouchUpdate, 7, {250, 60});  // outside the pad: still the pad's
  Touch(zmsg::kTouchUp, 7, {250, 60});
  ASSERT_EQ(pad->events.size(), 3u);
  EXPECT_EQ(pad->events[0].type, zinput::kLeftDown);
  EXPECT_EQ(pad->events[1].type, zinput::kMouseMove);
  EXPECT_EQ(pad->events[2].type, zinput::kLeftUp);
  for (const ZInputEvent& e : pad->events) EXPECT_EQ(e.contact, 1);
  EXPECT_EQ(win->events.size(), 0u);
  EXPECT_EQ(bed.ws->GetCursorWindowPosition(win), (ZPoint{60, 60}));  // the single contact moved it

  bed.clock.Advance(100);
  Touch(zmsg::kTouchDown, 8, {61, 61});
  EXPECT_EQ(pad->events.back().type, zinput::kLeftDoubleClick);
  Touch(zmsg::kTouchUp, 8, {61, 61});

  // A hovering pen gives nothing.
  size_t before = pad->events.size();
  Touch(zmsg::kTouchDown, 9, {60, 60}, false);
  EXPECT_EQ(pad->events.size(), before);
}

TEST_F(TouchWindow, PausesWarpsAndForgottenControls) {
  // While a record is handled the cursor may not be moved by a control.
  bool refused = false;
  pad->answer = [&](ZInputEvent& e) {
    if (e.type == zinput::kLeftDown) refused = !bed.ws->SetCursorWindowPosition(win, {5, 5});
    return 1;
  };
  Touch(zmsg::kTouchDown, 1, {60, 60});
  EXPECT_TRUE(refused);
  EXPECT_TRUE(bed.ws->SetCursorWindowPosition(win, {6, 6}));  // allowed again afterwards
  Touch(zmsg::kTouchUp, 1, {60, 60});

  // Within 100 ms of a hide every touch message is swallowed.
  bed.windows->pauseStart = ZNowMs();
  bed.windows->pauseEnd = ZNowMs() + 100;
  size_t before = pad->events.size();
  EXPECT_EQ(Touch(zmsg::kTouchDown, 2, {60, 60}), 0);
  EXPECT_EQ(pad->events.size(), before);
  bed.clock.Advance(500);

  // The pressed control is deleted before the lift: the lift sends nothing.
  Touch(zmsg::kTouchDown, 3, {70, 70});
  delete pad;
  EXPECT_EQ(Touch(zmsg::kTouchUp, 3, {70, 70}), 0);
  EXPECT_EQ(win->Count(zinput::kLeftUp), 0);
}

}  // namespace
