/*
 * Exercises the window system core against a headless backend: cursor shapes and warps, work areas
 * and scales, and moving, maximizing, showing and owning windows. A test acts through bed.ws and
 * then reads the result back from it or from what the backend recorded, such as its cursor kind
 * and its log. Rectangles include their right and bottom edges, so a window at 100,100 of size 200
 * by 100 reads back as 100,100,299,199.
 */
#include <gtest/gtest.h>

#include "tests/support/gui_test_bed.h"

namespace {

// The first monitor loses rows 1040 to 1079 to a panel. The second is less tall, has the larger
// scale and carries the flag; the tests expect it where no point is given.
const std::vector<ZBackendMonitor> kTwoMonitors = {
    {{0, 0, 1919, 1079}, {0, 0, 1919, 1039}, 1.0, false},
    {{1920, 0, 3199, 1023}, {1920, 0, 3199, 1023}, 1.5, true},
};

TEST(Cursors, KindsMapToTheirShapesAndAnImageMakesOneCursor) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  struct Case {
    int32_t kind, shown;
  };
  // Kinds 6, 7 and 8 show as 0, and 14 and 15 as 4 and 5, while 12 and 13 stay themselves. The
  // kind is printed on failure to name the case.
  for (Case c : {Case{0, 0}, Case{6, 0}, Case{7, 0}, Case{8, 0}, Case{13, 13}, Case{14, 4}, Case{15, 5}, Case{12, 12}}) {
    bed.ws->SetCursorShape(w, nullptr, c.kind);
    EXPECT_EQ(bed.backend->cursorKind, c.shown) << c.kind;
  }
  ZCursorImage image;
  image.bitmap.SetSize(4, 4);
  bed.ws->SetCursorShape(w, &image, 16);
  // The repeat with the same image must reuse the first call's cursor, so the count below stays at
  // 1.
  bed.ws->SetCursorShape(w, &image, 16);
  EXPECT_EQ(bed.backend->cursorsMade, 1);
  EXPECT_NE(bed.backend->cursorCustom, 0u);

  ZCursorImage empty;
  EXPECT_THROW(bed.ws->SetCursorShape(w, &empty, 16), ZException);
  EXPECT_EQ(empty.systemCursor, nullptr);  // the next call tries again
}

TEST(Cursors, WarpingMovesOnlyWhenNeededAndDropsTheQueuedMoves) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w", {100, 100}, {200, 100});
  bed.backend->SetPointer({110, 120});
  bed.backend->InjectMouse(bed.H(w), zmsg::kMouseMove, 10, 20);
  // The window's origin 100,100 plus 10,20 is where the pointer already is, so nothing is warped
  // and the queued move survives.
  EXPECT_TRUE(bed.ws->SetCursorWindowPosition(w, {10, 20}));
  EXPECT_EQ(bed.ws->QueuedCount(), 1);
  EXPECT_FALSE(bed.backend->LogHas("warp 110,120"));

  // Now the target is 150,160 and the pointer has to move; the queued move still carries the old
  // place and is dropped.
  EXPECT_TRUE(bed.ws->SetCursorWindowPosition(w, {50, 60}));
  EXPECT_TRUE(bed.backend->LogHas("warp 150,160"));
  EXPECT_EQ(bed.ws->QueuedCount(), 0);
  EXPECT_EQ(bed.ws->GetCursorWindowPosition(w), (ZPoint{50, 60}));

  bed.ws->SetCursorWarp(false);  // a touch record is being dispatched
  EXPECT_FALSE(bed.ws->SetCursorWindowPosition(w, {1, 1}));
  EXPECT_EQ(bed.ws->GetCursorScreenPosition(), (ZPoint{150, 160}));
}

TEST(Screens, WorkAreasAndTheOnScreenTest) {
  ZGuiTestBed bed(kTwoMonitors);
  EXPECT_EQ(bed.ws->GetWorkAreaAt(nullptr), kTwoMonitors[1].workArea);
  ZPoint left{5, 5}, far{5000, 10};
  EXPECT_EQ(bed.ws->GetWorkAreaAt(&left), kTwoMonitors[0].workArea);
  // The point lies right of both monitors, beyond x 3199, and still gets a work area.
  EXPECT_EQ(bed.ws->GetWorkAreaAt(&far), kTwoMonitors[1].workArea);

  struct Case {
    ZRect rect;
    bool on;
  };
  // In the last case row 1030 would fit the first work area, but x 2000 puts that corner on the
  // second, which ends at row 1023.
  const Case cases[] = {
      {{10, 10, 1919, 1039}, true},
      {{10, 10, 1919, 1040}, false},     // the panel counts as outside
      {{1800, 10, 2000, 500}, true},     // each corner on its own monitor
      {{1800, 900, 2000, 1030}, false},  // the bottom-right corner lies below the second area
  };
  for (const Case& c : cases) EXPECT_EQ(bed.ws->IsRectangleOnScreen(c.rect), c.on) << c.rect.right << "," << c.rect.bottom;

  auto* w = bed.NewWindow("w", {2000, 100}, {100, 100});
  EXPECT_EQ(bed.ws->GetWindowWorkArea(w), kTwoMonitors[1].workArea);
  EXPECT_DOUBLE_EQ(bed.ws->DefaultScale(), 1.5);
}

TEST(Screens, ScaleFollowsTheHdpiSetting) {
  ZGuiTestBed bed(kTwoMonitors);
  auto* w = bed.NewWindow("w", {10, 10}, {100, 100});
  bed.ws->UpdateWindowDpi(w, false);
  EXPECT_DOUBLE_EQ(bed.ws->GetWindowScale(w), 1.0);
  // Moving onto the second monitor changes the scale without another UpdateWindowDpi call.
  bed.ws->MoveWindow(w, {2100, 100});
  EXPECT_DOUBLE_EQ(bed.ws->GetWindowScale(w), 1.5);

  g_guiSettings.hdpi = false;
  ZNativeWindowSystemCore unaware(std::make_unique<ZHeadlessBackend>(kTwoMonitors));
  unaware.RegisterWindowClass(bed.windows);
  EXPECT_DOUBLE_EQ(unaware.DefaultScale(), 1.0);
  EXPECT_DOUBLE_EQ(bed.ws->GetWindowScale(w), bed.ws->DefaultScale());
}

TEST(Windows, MaximizeAndRestore) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w", {100, 100}, {200, 100});
  bed.ws->RestoreWindow(w);  // never maximized: nothing
  EXPECT_EQ(bed.ws->GetWindowFrameRect(w), (ZRect{100, 100, 299, 199}));
  bed.ws->MaximizeWindow(w);
  // Had the second maximize recorded the rectangle again, the restore would end at 5,5.
  bed.ws->MoveWindow(w, {5, 5});
  bed.ws->MaximizeWindow(w);  // the first restore rectangle stays
  bed.ws->RestoreWindow(w);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(w), (ZRect{100, 100, 299, 199}));
  bed.ws->MinimizeWindow(w);
  EXPECT_TRUE(bed.ws->IsWindowMinimized(w));
  bed.ws->RestoreWindow(w);
  EXPECT_FALSE(bed.ws->IsWindowMinimized(w));
}

TEST(Windows, AShowFromAWorkerWaitsForTheGuiThread) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  std::thread worker([&] { bed.ws->ShowNativeWindow(w); });
  // After the join the worker's call has returned, so a window still hidden means the show was
  // queued, not merely slow.
  worker.join();
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));
  bed.ws->ProcessPendingMessages();
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(w));
}

TEST(Windows, TwoWindowSystemsHaveDifferentClassNames) {
  ZGuiTestBed bed;
  ZNativeWindowSystemCore other(std::make_unique<ZHeadlessBackend>());
  other.RegisterWindowClass(bed.windows);
  EXPECT_NE(other.ClassName(), bed.ws->ClassName());
  EXPECT_EQ(bed.ws->ClassName().Length(), 7 + 16);
}

}  // namespace

namespace {

TEST(Windows, AnOwnedWindowMovesWithItsOwnerAndKeepsItsSize) {
  ZGuiTestBed bed;
  auto* owner = bed.NewWindow("owner", {100, 100}, {300, 200});
  auto* tool = bed.NewWindow("tool", {150, 120}, {40, 30}, owner);
  // The owner moves by +30,-10, which takes the tool from 150,120 to 180,110.
  bed.ws->MoveWindow(owner, {130, 90});
  EXPECT_EQ(bed.ws->GetWindowFrameRect(tool), (ZRect{180, 110, 219, 139}));
}

TEST(Windows, AnEmbeddedWindowStartsAtTheOriginAndKeepsItsPlace) {
  ZGuiTestBed bed;
  auto* plugin = new ZRecordingWindow(&bed.placeholder, "plugin");
  // Set before the native window is created, since creation then ignores the requested 300,300.
  plugin->embedded = true;
  ZTopLevel::CreateNativeWindow(plugin, "plugin", 0, {300, 300}, {100, 80}, nullptr, 0, 0);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(plugin), (ZRect{0, 0, 99, 79}));
  // Only the size is taken: 500 to 619 is 120 wide and 500 to 589 is 90 high.
  bed.ws->SetWindowRect(plugin, {500, 500, 619, 589});
  EXPECT_EQ(bed.ws->GetWindowFrameRect(plugin), (ZRect{0, 0, 119, 89}));
  EXPECT_TRUE(ZNativeTimers::Exists(bed.H(plugin), 0));  // polls its scale: hosts do not pass changes on
  delete plugin;
}

}  // namespace
