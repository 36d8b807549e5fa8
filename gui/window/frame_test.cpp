// The window frame in a window: the area and cursor under the pointer, resize and
// move drags through real records, maximized and anchored windows, minimizing with
// the owners.
#include <gtest/gtest.h>

#include "tests/support/gui_test_bed.h"
#include "gui/window/control_testing.h"

namespace {

using namespace zframe;

// A window of 400 x 300 at (100, 100) whose rectangles are placed for hit tests.
struct Frame : ::testing::Test {
  ZGuiTestBed bed;
  ZRecordingWindow* win = nullptr;
  void SetUp() override {
    win = bed.NewWindow("frame", {100, 100}, {400, 300});
    win->placement.outerRect = win->placement.visibleRect = {0, 0, 399, 299};
    win->placement.minimalSize = {100, 80};
  }
  int32_t Send(int32_t type, int32_t x, int32_t y, uint8_t mods = 0) {
    ZInputEvent r;
    r.control = win;
    r.type = type;
    r.x = x;
    r.y = y;
    r.modifiers = mods;
    return win->DispatchEvent(r);
  }
  int32_t Cursor(ZPoint p) {
    ZCursorImage* custom = nullptr;
    return win->GetCursorAt(p, custom);
  }
};

TEST_F(Frame, AreasAndCursorsUnderThePointer) {
  struct Case { ZPoint p; uint8_t area; int32_t cursor; };
  // Mid-side grips are 24 / 4 = 6 pixels; within 24 pixels of two edges the full 24.
  for (Case k : {Case{{395, 150}, kRight, 12}, Case{{393, 150}, 0, 0}, Case{{3, 150}, kLeft, 12},
                 Case{{200, 296}, kBottom, 11}, Case{{200, 2}, kTop, 11},
                 Case{{380, 10}, kRight | kTop, 10}, Case{{380, 290}, kRight | kBottom, 10},
                 Case{{10, 10}, kLeft | kTop, 10}, Case{{200, 150}, 0, 0}, Case{{402, 150}, 0, 0}, Case{{-1, 150}, 0, 0}}) {
    EXPECT_EQ(win->GetFrameHitArea(k.p), k.area) << k.p.x << "," << k.p.y;
    EXPECT_EQ(Cursor(k.p), k.cursor) << k.p.x << "," << k.p.y;
  }
  win->anchoredTopLeft = true;
  EXPECT_EQ(win->GetFrameHitArea({3, 150}), 0);
  EXPECT_EQ(win->GetFrameHitArea({10, 10}), 0);
  EXPECT_EQ(win->GetFrameHitArea({380, 290}), kRight | kBottom);
  win->anchoredTopLeft = false;

  // A control reaching into the frame keeps the mouse.
  auto* edge = new ZControl(win, ZString("edge"));
  edge->placement.origin = {390, 100};
  edge->placement.size = {10, 50};
  edge->placement.visibleRect = {0, 0, 9, 49};
  EXPECT_EQ(win->GetFrameHitArea({395, 120}), 0);
  EXPECT_EQ(win->GetFrameHitArea({395, 200}), kRight);

  win->resizableFrameX = false;
  EXPECT_EQ(win->GetFrameHitArea({395, 200}), 0);
  EXPECT_EQ(win->GetFrameHitArea({380, 290}), kBottom);
  win->resizableFrameX = true;
  win->Maximize();
  EXPECT_TRUE(win->IsMaximized());
  EXPECT_EQ(win->GetFrameHitArea({395, 200}), 0);
}

TEST_F(Frame, DraggingTheLeftEdgeStopsAtTheMinimalWidthWithTheRightEdgeFixed) {
  int32_t right = win->placement.position.x + win->placement.size.x;
  EXPECT_EQ(Send(zinput::kLeftDown, 2, 150), 1);
  EXPECT_EQ(win->frameHitArea, kLeft);
  EXPECT_TRUE(win->frameDragging);
  Send(zinput::kMouseMove, 52, 150, zinput::kLeftButton);
  EXPECT_EQ(win->placement.size.x, 348);  // the edge goes to the pointer
  EXPECT_EQ(win->placement.position.x + win->placement.size.x, right);
  Send(zinput::kMouseMove, 380, 150, zinput::kLeftButton);
  EXPECT_EQ(win->placement.size.x, 100);
  EXPECT_EQ(win->placement.position.x + win->placement.size.x, right);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(win).left, win->placement.position.x);
  Send(zinput::kLeftUp, 380, 150);
  EXPECT_EQ(win->frameHitArea, 0);
  EXPECT_FALSE(win->frameDragging);
  EXPECT_EQ(win->placement.size.x, 100);

  // Bottom-right drag: the grab keeps the distance to the edges.
  ZPoint before = win->placement.size;
  Send(zinput::kLeftDown, before.x - 2, before.y - 2);
  Send(zinput::kMouseMove, before.x + 48, before.y + 18, zinput::kLeftButton);
  EXPECT_EQ(win->placement.size, (ZPoint{before.x + 50, before.y + 20}));
  // A move without a held button: the release was lost, the drag ends where it was.
  Send(zinput::kMouseMove, before.x + 200, before.y + 200);
  EXPECT_EQ(win->frameHitArea, 0);
  EXPECT_EQ(win->placement.size, (ZPoint{before.x + 50, before.y + 20}));
}

TEST_F(Frame, MovingFollowsTheCursorAndStopsOnRelease) {
  win->flags.moveByCaptionOnly = false;
  bed.backend->SetPointer({300, 250});  // the press at (200, 150) of the window at (100, 100)
  EXPECT_EQ(Send(zinput::kLeftDown, 200, 150), 1);
  EXPECT_TRUE(win->frameMoving);
  bed.backend->SetPointer({350, 270});
  Send(zinput::kMouseMove, 250, 170, zinput::kLeftButton);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(win).left, 150);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(win).top, 120);
  Send(zinput::kLeftUp, 200, 150);
  EXPECT_FALSE(win->frameMoving);
  EXPECT_FALSE(win->frameDragging);

  // With moveByCaptionOnly a press off the caption moves nothing.
  win->flags.moveByCaptionOnly = true;
  Send(zinput::kLeftDown, 200, 150);
  EXPECT_FALSE(win->frameMoving);
  Send(zinput::kLeftUp, 200, 150);

  // Neither a maximized nor an anchored window moves.
  win->flags.moveByCaptionOnly = false;
  win->anchoredTopLeft = true;
  Send(zinput::kLeftDown, 200, 150);
  EXPECT_FALSE(win->frameMoving);
  Send(zinput::kLeftUp, 200, 150);
  win->anchoredTopLeft = false;
  win->Maximize();
  Send(zinput::kLeftDown, 200, 150);
  EXPECT_FALSE(win->frameMoving);
  Send(zinput::kLeftDown, 2, 150);
  EXPECT_EQ(win->frameHitArea, 0);
}

TEST_F(Frame, AnAnchoredWindowResizesByItsSize) {
  win->anchoredTopLeft = true;
  ZPoint pos = win->placement.position;
  Send(zinput::kLeftDown, 397, 150);
  Send(zinput::kMouseMove, 447, 150, zinput::kLeftButton);
  Send(zinput::kLeftUp, 447, 150);
  EXPECT_EQ(win->placement.size.x, 450);
  EXPECT_EQ(win->placement.position, pos);
}

// A window that only takes widths in steps of 50.
struct SteppedWindow : ZRecordingWindow {
  using ZRecordingWindow::ZRecordingWindow;
  ZPoint AdjustSize(ZPoint size) override { return {size.x / 50 * 50, size.y}; }
};

TEST(FrameAdjust, AResizeDragPassesItsSizeThroughAdjustSize) {
  ZGuiTestBed bed;
  auto* win = bed.NewWindow<SteppedWindow>("stepped", {100, 100}, {400, 300});
  win->placement.outerRect = win->placement.visibleRect = {0, 0, 399, 299};
  win->placement.minimalSize = {100, 80};
  win->anchoredTopLeft = true;
  auto send = [&](int32_t type, int32_t x, uint8_t mods) {
    ZInputEvent r;
    r.control = win;
    r.type = type;
    r.x = x;
    r.y = 150;
    r.modifiers = mods;
    win->DispatchEvent(r);
  };
  send(zinput::kLeftDown, 397, 0);
  send(zinput::kMouseMove, 470, zinput::kLeftButton);
  send(zinput::kLeftUp, 470, 0);
  EXPECT_EQ(win->placement.size.x, 450);  // 473 asked, 450 taken
}

TEST_F(Frame, MinimizingADialogMinimizesItsOpenOwnersUnlessOneIsAnchored) {
  auto* dialog = bed.NewWindow("dialog", {150, 150}, {100, 80}, win);
  ZTopLevel::Show(win);
  ZTopLevel::Show(dialog);
  ASSERT_TRUE(win->isOpen && dialog->isOpen);

  win->anchoredTopLeft = true;
  EXPECT_FALSE(dialog->CanMinimize());
  dialog->Minimize();
  EXPECT_FALSE(bed.ws->IsWindowMinimized(dialog));
  EXPECT_FALSE(bed.ws->IsWindowMinimized(win));

  win->anchoredTopLeft = false;
  EXPECT_TRUE(dialog->CanMinimize());
  dialog->Minimize();
  EXPECT_TRUE(bed.ws->IsWindowMinimized(dialog));
  EXPECT_TRUE(bed.ws->IsWindowMinimized(win));
}

TEST_F(Frame, CaptionButtonOperations) {
  win->ToggleMaximize();
  EXPECT_TRUE(win->IsMaximized());
  win->ToggleMaximize();
  EXPECT_FALSE(win->IsMaximized());
  win->ToggleCollapsed();
  EXPECT_FALSE(win->IsFrameResizable(false));
}

// A size the window did not ask for (another client's resize, as the backend reports
// it) and the window's own Maximize: laid out for the new size, repainted, and a
// click near the new right edge lands on the band spanning the width.
TEST(FrameSize, AResizeFromOutsideAndMaximizeLayTheWindowOutForTheNewSize) {
  ZGuiTestBed bed;
  ZFlatTestStyle style;
  auto* win = bed.NewWindow("sized", {100, 100}, {200, 100});
  win->SetStyle(&style);
  win->autoSize = false;
  win->minClientSize = {160, 90};
  auto* layout = new ZStackingTestLayout(win);
  auto* band = new ZRecordingWindow(win, ZString("band"));
  band->minClientSize = {40, 30};
  layout->AddControl(band);
  win->modeless = true;
  win->Show();
  win->RelayoutWindow();
  bed.DrainPending();
  const ZBackendWindow h = bed.H(win);
  auto clickNearRightEdge = [&] {
    const int32_t before = band->Count(zinput::kLeftDown);
    bed.backend->InjectMouse(h, zmsg::kLeftDown, win->placement.size.x - 3, 10, zinput::kLeftButton);
    bed.backend->InjectMouse(h, zmsg::kLeftUp, win->placement.size.x - 3, 10, 0);
    bed.DrainPending();
    bed.RunFor(600);  // the next click is no double click
    return band->Count(zinput::kLeftDown) == before + 1;
  };
  struct Case {
    const char* what;
    ZPoint size;
  };
  for (Case c : {Case{"grown", {420, 260}}, Case{"shrunk", {230, 120}}}) {
    SCOPED_TRACE(c.what);
    const int32_t presents = bed.backend->PresentCount(h);
    ZWindowMessage m = ZWindowMessage::Make(zmsg::kSize, h);
    m.x = c.size.x;
    m.y = c.size.y;
    bed.backend->Inject(m);
    bed.RunFor(200);
    EXPECT_EQ(win->placement.size, c.size);
    EXPECT_EQ(band->placement.size.x, c.size.x);
    EXPECT_GT(bed.backend->PresentCount(h), presents) << "repainted";
    EXPECT_TRUE(clickNearRightEdge());
  }
  win->Maximize();
  bed.DrainPending();
  const ZRect area = bed.ws->GetWindowWorkArea(win);
  EXPECT_EQ(win->placement.size, (ZPoint{area.Width(), area.Height()}));
  EXPECT_EQ(band->placement.size.x, area.Width());
  EXPECT_TRUE(clickNearRightEdge()) << "maximized";
  win->Restore();
  bed.DrainPending();
  EXPECT_EQ(win->placement.size, (ZPoint{230, 120}));
  EXPECT_TRUE(clickNearRightEdge()) << "restored";
  win->SetStyle(nullptr);
}

}  // namespace
