/*
 * Exercises modal loops, message processing, OpenGL and CPU painting and window creation on a test
 * bed whose clock the tests move themselves. The modal tests start a timer before they call
 * ShowModal, so that its function acts from inside the blocked loop. The GL tests put a factory
 * into a global slot before the first window is made, and its surfaces record frames instead of
 * showing them. Paint tests invalidate a window, update it, and then compare recorded frames, the
 * backend's log or pixels.
 */
#include <gtest/gtest.h>

#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// An OpenGL side whose frames fail while `failing` is set.
struct FakeGlSurface : ZWindowGlSurface {
  bool context = true;
  bool failing = false;
  std::vector<int64_t> attempts;  // fake times of BeginFrame
  int32_t frames = 0;
  std::vector<bool> waits;
  std::vector<ZRect> parts;  // per frame, what PresentOnly named (empty: the whole)
  ZBitmap target{8, 8};
  ZDrawerToZBitmap drawer{target};
  bool HasContext() override { return context; }
  bool BeginFrame(int32_t, int32_t, double, double) override {
    // Failed attempts are recorded too, which lets a test measure the time between retries. A part
    // is added only on success, so PresentOnly may be called only after a BeginFrame that returned
    // true.
    attempts.push_back(ZNowMs());
    if (!failing) parts.push_back(ZRect());
    return !failing;
  }
  void PresentOnly(const ZRect& part) override { parts.back() = part; }
  void EndFrame(bool wait) override {
    ++frames;
    waits.push_back(wait);
  }
  void ReleaseContext() override { context = false; }
  ZDrawer* Drawer() override { return &drawer; }
  bool Screenshot(ZBitmap& out) override { return out.CopyFrom(target), true; }
};

struct FakeGlFactory : ZWindowGlFactory {
  // Does not own the surface, which goes to the caller of Create. It stays null as long as no
  // surface has been made.
  FakeGlSurface* last = nullptr;
  bool fail = false;
  bool prefersCpu = false;
  bool PrefersCpu(ZWindowBackend&) override { return prefersCpu; }
  std::unique_ptr<ZWindowGlSurface> Create(ZWindowBackend&, ZBackendWindow) override {
    if (fail) ZException::Throw("no pixel format");
    auto s = std::make_unique<FakeGlSurface>();
    last = s.get();
    return s;
  }
};

TEST(MessageLoop, ShowModalReturnsTheFirstResultAndPostsOneWake) {
  ZGuiTestBed bed;
  auto* dialog = bed.NewWindow("dialog");
  int32_t queuedAfterEnds = -1;
  ZFunctionTimer end;
  end.fn = [&] {
    ZTopLevel::EndModal(dialog, zmodal::kYes);
    // The second end must neither replace the first result nor queue another wake, hence one
    // queued message and kYes.
    ZTopLevel::EndModal(dialog, zmodal::kNo);
    queuedAfterEnds = bed.ws->QueuedCount();
  };
  end.Start(50);
  EXPECT_EQ(ZTopLevel::ShowModal(dialog), zmodal::kYes);
  EXPECT_EQ(queuedAfterEnds, 1);
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(dialog));
}

TEST(MessageLoop, AWakeForAnotherWindowLeavesTheLoopRunning) {
  ZGuiTestBed bed;
  auto* a = bed.NewWindow("a");
  auto* b = bed.NewWindow("b");
  int32_t step = 0;
  ZFunctionTimer timer;
  timer.once = false;
  timer.fn = [&] {
    // The message goes to a's native window but carries the pointer of b, so a's loop must not
    // take it as its own end. Step 2 does nothing and gives the loop a round to handle it;
    // reaching step 3 proves that it kept running.
    if (++step == 1)
      bed.ws->PostMessage(bed.H(a), zmsg::kUser, 0, int64_t(reinterpret_cast<intptr_t>(b)));
    else if (step == 3)
      ZTopLevel::EndModal(a, zmodal::kOk);
  };
  timer.Start(40);
  EXPECT_EQ(ZTopLevel::ShowModal(a), zmodal::kOk);
  EXPECT_EQ(step, 3);
}

TEST(MessageLoop, AMessageAfterTheEndStaysQueuedAndQuitReachesTheOuterLoop) {
  ZGuiTestBed bed;
  auto* dialog = bed.NewWindow("dialog");
  ZFunctionTimer end;
  end.fn = [&] {
    ZTopLevel::EndModal(dialog, zmodal::kOk);
    // Posted after the result is set, so the modal loop must return without consuming it.
    bed.ws->PostMessage(bed.H(dialog), zmsg::kApp, 7, 0);
  };
  end.Start(30);
  EXPECT_EQ(ZTopLevel::ShowModal(dialog), zmodal::kOk);
  ZWindowMessage m;
  bool sawApp = false;
  while (bed.ws->PeekMessage(m) && m.message != zmsg::kTimer) sawApp |= m.message == zmsg::kApp && m.wParam == 7;
  EXPECT_TRUE(sawApp);

  // A quit met inside a modal loop ends it and is posted again for the main loop.
  ZFunctionTimer quit;
  // No EndModal is called here, so ShowModal returns kNone, and the quit message must be found in
  // the queue afterwards.
  quit.fn = [&] { bed.ws->PostQuit(); };
  quit.Start(30);
  EXPECT_EQ(ZTopLevel::ShowModal(dialog), zmodal::kNone);
  ASSERT_TRUE(bed.ws->PeekMessage(m));
  EXPECT_EQ(m.message, zmsg::kQuit);
}

TEST(MessageLoop, AWindowDestroyedInsideItsModalLoopEndsIt) {
  ZGuiTestBed bed;
  auto* dialog = bed.NewWindow("dialog");
  ZFunctionTimer destroy;
  // The control is gone when its loop regains control, so ShowModal must notice this and return
  // kCancel.
  destroy.fn = [&] { bed.Delete(dialog); };
  destroy.Start(20);
  EXPECT_EQ(ZTopLevel::ShowModal(dialog), zmodal::kCancel);
  EXPECT_EQ(bed.backend->WindowCount(), 0);
}

TEST(MessageLoop, ProcessPendingMessagesLimits) {
  struct Case {
    const char* name;
    int32_t posted;
    int32_t timers;
    int32_t permission;
    int32_t dispatched;
    int32_t left;
  };
  // One call stops at 1024 posted messages, which leaves 1500 - 1024 = 476. Of twelve due timers
  // it dispatches 11, and with permission 0 it dispatches nothing and leaves all 5 messages
  // queued.
  const Case cases[] = {
      {"1500 posted", 1500, 0, 1, 1024, 476},
      {"twelve timers in a row", 0, 12, 1, 11, 0},
      {"permission 0", 5, 0, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZGuiTestBed bed;
    auto* w = bed.NewWindow("w");
    uint64_t dummy = CreateDummyOwnDCWindow(false);
    for (int32_t i = 0; i < c.posted; ++i) bed.ws->PostMessage(bed.H(w), zmsg::kApp, i, 0);
    for (int32_t i = 0; i < c.timers; ++i) ZNativeTimers::Set(dummy, 100 + i, 5, nullptr);
    // 10 ms is past the 5 ms period of the timers, so all of them are due when processing starts.
    bed.clock.Advance(10);
    g_pendingMessagePermission = c.permission;
    EXPECT_EQ(bed.ws->ProcessPendingMessages(), c.dispatched);
    EXPECT_EQ(bed.ws->QueuedCount(), c.left);
    DestroyNativeWindow(dummy);
  }
}

TEST(MessageLoop, CountedSectionsFailAnotherThreadsMessages) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  bed.ws->PostMessage(bed.H(w), zmsg::kApp, 0, 0);
  {
    // The count lasts as long as this object, so it is back to 0 after the block ends.
    ZNativeWindowSystemCore::MessageLoopCounter nested(*bed.ws, false);
    EXPECT_EQ(bed.ws->LoopCount(), 1);
    bed.ws->ProcessPendingMessages();  // the same thread nests
    EXPECT_EQ(bed.ws->LoopCount(), 1);
    bool failed = false;
    // The exception has to be caught inside the thread, because one that leaves a thread's
    // function terminates the program.
    std::thread other([&] {
      try {
        ZNativeWindowSystemCore::MessageLoopCounter check(*bed.ws, true);
      } catch (const ZException& e) {
        failed = e.message == ZString("MessageLoopCounter not available.");
      }
    });
    // `failed` is a plain bool, so it may be read only after the join.
    other.join();
    EXPECT_TRUE(failed);
  }
  EXPECT_EQ(bed.ws->LoopCount(), 0);
}

class GlPaint : public ::testing::Test {
 protected:
  // The order of these members matters: the factory and its slot override exist before the bed,
  // and are destroyed after it.
  FakeGlFactory factory;
  ZSlot<ZWindowGlFactory>::Override useFactory{g_windowGlFactorySlot, &factory};
  ZGuiTestBed bed;
  ZControl* window = nullptr;
  FakeGlSurface* gl = nullptr;
  void SetUp() override {
    window = bed.NewWindow("gl", {10, 10}, {64, 32});
    gl = factory.last;
    ASSERT_NE(gl, nullptr);
  }
  void Paint() {
    bed.ws->InvalidateNativeRect(window, nullptr);
    bed.ws->UpdateNativeWindow(window);
  }
};

TEST_F(GlPaint, AFailingFrameIsRetriedEvery200msAndFallsBackToCpuAfter2s) {
  gl->failing = true;
  int64_t start = ZNowMs();
  Paint();
  bed.RunFor(1000);
  EXPECT_TRUE(gl->context);
  EXPECT_EQ(bed.backend->PresentCount(bed.H(window)), 0);
  std::vector<int64_t> steps;
  for (size_t i = 1; i < gl->attempts.size(); ++i) steps.push_back(gl->attempts[i] - gl->attempts[i - 1]);
  // The attempts at 0, 200, 400, 600, 800 and 1000 ms give five steps of 200.
  EXPECT_EQ(steps, std::vector<int64_t>(5, 200));
  bed.RunFor(1200);
  EXPECT_FALSE(gl->context);
  // The clock stands at 2200 ms by now, so a last attempt at 2000 shows that retries stop with the
  // switch to the CPU.
  EXPECT_EQ(gl->attempts.back() - start, 2000);
  EXPECT_GT(bed.backend->PresentCount(bed.H(window)), 0);
  EXPECT_TRUE(window->PaintState().repaintAll);
  EXPECT_EQ(bed.ws->GetWindowDrawer(window), static_cast<ZDrawer*>(bed.ws->Record(window)->bitmapDrawer.get()));
}

TEST_F(GlPaint, AFailureLongAfterThePreviousStartsAFreshRun) {
  gl->failing = true;
  Paint();
  gl->failing = false;
  // The retry comes at 200 ms, within these 300, and ends the run of failures.
  bed.RunFor(300);  // the retry succeeds: the run ends
  EXPECT_EQ(gl->frames, 1);
  gl->failing = true;
  // 6000 ms is longer than the 2 s limit. If the start of the first run were still remembered, the
  // next failure would switch to the CPU at once.
  bed.clock.Advance(6000);
  Paint();
  EXPECT_TRUE(gl->context);  // a new run, not a switch
  EXPECT_TRUE(ZNativeTimers::Exists(bed.H(window), kRepaintTimerId));
}

TEST_F(GlPaint, AGrownWindowWaitsForItsFrameOnce) {
  // The rectangle is inclusive: 10 to 109 is 100 wide and 10 to 59 is 50 high, the size given to
  // the placement below.
  bed.ws->SetWindowRect(window, {10, 10, 109, 59});
  EXPECT_FALSE(bed.ws->Record(window)->frameRegion.IsEmpty());
  window->placement.size = {100, 50};
  Paint();
  Paint();
  EXPECT_EQ(gl->waits, (std::vector<bool>{true, false}));
}

// A paint of one part (a caret's blink) asks the surface to show only that part; a
// window that repaints whole shows whole.
TEST_F(GlPaint, APartialPaintShowsOnlyItsPart) {
  Paint();
  window->SetRepaintAll(false);
  const ZRect caret{20, 4, 21, 17};
  bed.ws->InvalidateNativeRect(window, &caret);
  bed.ws->UpdateNativeWindow(window);
  ASSERT_EQ(gl->parts.size(), 2u);
  EXPECT_EQ(gl->parts[1], caret);
  window->SetRepaintAll(true);
  bed.ws->InvalidateNativeRect(window, &caret);
  bed.ws->UpdateNativeWindow(window);
  ASSERT_EQ(gl->parts.size(), 3u);
  // An empty part means that PresentOnly was not called for this frame, although only the caret
  // was invalidated.
  EXPECT_TRUE(gl->parts[2].IsEmpty());
}

// A factory that finds the CPU drawer better (a software GL) makes no surface: the
// windows paint by CPU, and nobody is told of a failure.
TEST(GlCreation, AFactoryThatPrefersTheCpuMakesCpuWindowsSilently) {
  FakeGlFactory factory;
  factory.prefersCpu = true;
  ZSlot<ZWindowGlFactory>::Override useFactory{g_windowGlFactorySlot, &factory};
  ZGuiTestBed bed;
  // Checked before the window is made, so the 0 below must come from its creation.
  ASSERT_EQ(g_guiSettings.enable, 1);
  auto* w = bed.NewWindow("w");
  EXPECT_EQ(factory.last, nullptr);
  EXPECT_EQ(g_guiSettings.enable, 0);
  EXPECT_TRUE(bed.reporter.warnings.empty());
  ASSERT_TRUE(bed.ws->HasNativeWindow(w));
  EXPECT_EQ(bed.ws->GetWindowDrawer(w), static_cast<ZDrawer*>(bed.ws->Record(w)->bitmapDrawer.get()));
}

TEST(GlCreation, AFailedContextSwitchesTheProgramToCpuWithAMessage) {
  FakeGlFactory factory;
  factory.fail = true;
  ZSlot<ZWindowGlFactory>::Override useFactory{g_windowGlFactorySlot, &factory};
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  EXPECT_EQ(g_guiSettings.enable, 0);
  ASSERT_EQ(bed.reporter.warnings.size(), 1u);
  EXPECT_NE(bed.reporter.warnings[0].find("out of GPU resources"), std::string::npos);
  // The text of the factory's exception has to reach the user's message.
  EXPECT_NE(bed.reporter.warnings[0].find("no pixel format"), std::string::npos);
  EXPECT_TRUE(bed.ws->HasNativeWindow(w));
}

TEST(CpuPaint, AResizeRecreatesTheBackBufferAndRepaintsWhole) {
  ZGuiTestBed bed;
  ZFlatTestStyle style;
  auto* w = bed.NewWindow("w", {0, 0}, {40, 20});
  w->autoSize = false;  // keeps its 40 x 20 through the style's relayout: it has no content to measure
  w->SetStyle(&style);
  w->SetColorize(0x00FF00);
  w->placement.visibleRect = {0, 0, 39, 19};
  bed.ws->InvalidateNativeRect(w, nullptr);
  bed.ws->UpdateNativeWindow(w);
  EXPECT_TRUE(bed.backend->LogHas("present 1 0,0,39,19"));

  bed.backend->SetRect(bed.H(w), {0, 0, 59, 29});  // the user drags the frame
  ZWindowMessage size;
  size.message = zmsg::kSize;
  size.window = bed.H(w);
  size.x = 60;
  size.y = 30;
  // The size message is delivered by hand, and the control's placement is then set to match the
  // new 60 x 30 frame.
  bed.ws->WindowProc(size);
  w->placement.size = {60, 30};
  w->placement.visibleRect = {0, 0, 59, 29};
  w->SetColorize(0x0000FF);
  // Only 5 x 5 pixels are invalid, yet the whole window must be presented, because the new back
  // buffer holds no earlier picture. Pixel 59, 29 lies far outside the corner and proves it.
  ZRect corner{0, 0, 4, 4};
  bed.ws->InvalidateNativeRect(w, &corner);
  bed.backend->ClearLog();
  bed.ws->UpdateNativeWindow(w);
  EXPECT_TRUE(bed.backend->LogHas("present 1 0,0,59,29"));
  EXPECT_EQ(bed.ws->Record(w)->systemBitmap.Width(), 60);
  ZBitmap shot;
  ASSERT_TRUE(bed.ws->GetWindowScreenshot(w, shot));
  EXPECT_EQ(shot.PixelWord(59, 29), 0xFF0000FFu);
  EXPECT_EQ(bed.backend->Screen(bed.H(w)).PixelWord(59, 29), 0xFF0000FFu);
  // The style is declared after the bed and so is destroyed before it; detaching it keeps the
  // window from holding a dangling pointer.
  w->SetStyle(nullptr);
}

TEST(WindowCreation, AFailedNativeWindowIsReportedAndLeavesAnInertRecord) {
  ZGuiTestBed bed;
  bed.backend->failCreate = true;
  auto* w = bed.NewWindow("w");
  ASSERT_EQ(bed.reporter.warnings.size(), 1u);
  EXPECT_EQ(bed.reporter.warnings[0], "Sorry, your system is out of resources.\n\nInformation: Could not create a window.");
  EXPECT_FALSE(bed.ws->HasNativeWindow(w));
  ZTopLevel::Show(w);
  // No timer is set to end this loop, so ShowModal has to return by itself when there is no native
  // window.
  EXPECT_EQ(ZTopLevel::ShowModal(w), zmodal::kCancel);
  EXPECT_TRUE(bed.ws->GetWindowFrameRect(w).IsEmpty());
}

}  // namespace
