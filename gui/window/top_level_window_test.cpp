/*
 * Runs the ZTopLevel functions on a ZGuiTestBed and checks what they leave on the control, in the
 * window system and in the backend's log. Each test builds its own bed, and the table-driven ones
 * build a new bed per case. ShowModal returns only once the dialog has ended, so the modal tests
 * first start a ZFunctionTimer whose function ends the dialog from inside the loop.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/window/control_testing.h"
#include "gui/window/gui_globals.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Keeps the windows it was asked to save, in call order, and writes nothing.
struct RecordingSaver : ZWindowStateSaver {
  std::vector<ZControl*> saved;
  void SaveStateFile(ZControl* w) override { saved.push_back(w); }
};

// Gives log.size() for a missing line, so a test must also compare the result with the size to
// know the line was found.
size_t IndexOf(const std::vector<std::string>& log, const std::string& line) {
  return size_t(std::find(log.begin(), log.end(), line) - log.begin());
}

TEST(TopLevel, NativeSizesAreAtLeast16AndRoundedUpToTheStep) {
  struct Case {
    ZPoint requested;
    int32_t step;
    ZPoint made;
  };
  // The minimum and the step act on each side separately: with step 8, 10 becomes 16, 200 is
  // already a multiple and stays, and 17 goes up to 24. With step 1 only the minimum changes
  // anything.
  const Case cases[] = {
      {{10, 200}, 8, {16, 200}},
      {{17, 17}, 8, {24, 24}},
      {{24, 24}, 8, {24, 24}},
      {{10, 5}, 1, {16, 16}},
  };
  for (const Case& c : cases) {
    ZGuiTestBed bed;
    g_guiGlobals.sizeStep = c.step;
    auto* w = bed.NewWindow("w", {50, 60}, c.requested);
    ZRect r = bed.ws->GetWindowFrameRect(w);
    EXPECT_EQ(r.Width(), c.made.x) << c.requested.x << "x" << c.requested.y;
    EXPECT_EQ(r.Height(), c.made.y);
    EXPECT_EQ(r.left, 50);
    EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));  // a new window starts hidden
  }
}

TEST(TopLevel, CreateWindowAtTheOriginKeepsTheControlsPlacement) {
  ZGuiTestBed bed;
  auto* w = new ZRecordingWindow(&bed.placeholder, "w");
  w->placement.position = {300, 200};
  w->placement.size = {120, 80};
  ZTopLevel::CreateWindow(w, nullptr, "caption", 0, {0, 0}, {500, 500}, 0, 0);
  // Right and bottom are inclusive: 300 + 120 - 1 = 419 and 200 + 80 - 1 = 279. The 500x500
  // argument has no effect, because the position is {0, 0}.
  EXPECT_EQ(bed.ws->GetWindowFrameRect(w), (ZRect{300, 200, 419, 279}));
  EXPECT_EQ(w->Caption(), ZString("caption"));
  EXPECT_EQ(w->ControlType(), 2);
  delete w;
  EXPECT_EQ(bed.backend->WindowCount(), 0);  // the destructor released the native window
  EXPECT_TRUE(bed.windows->WindowList().empty());
}

TEST(TopLevel, CloseOnAModalDialogClosesItsOwnedPopupFirst) {
  ZGuiTestBed bed;
  auto* dialog = bed.NewWindow("dialog");
  auto* popup = bed.NewWindow("popup", {120, 120}, {50, 50}, dialog);
  ASSERT_EQ(dialog->OwnedWindows(), std::vector<ZControl*>{popup});
  ZFunctionTimer closer;
  closer.fn = [&] {
    ZTopLevel::Show(popup);
    EXPECT_TRUE(bed.ws->IsNativeWindowVisible(popup));
    ZTopLevel::Close(dialog);
    EXPECT_FALSE(bed.ws->IsNativeWindowVisible(popup));
  };
  closer.Start(30);
  bed.backend->ClearLog();
  EXPECT_EQ(ZTopLevel::ShowModal(dialog), zmodal::kCancel);
  auto& log = bed.backend->log;
  size_t hidePopup = IndexOf(log, "hide " + std::to_string(bed.H(popup)));
  size_t hideDialog = IndexOf(log, "hide " + std::to_string(bed.H(dialog)));
  EXPECT_LT(hidePopup, hideDialog);
  // Proves that the dialog's hide was logged at all; with the check above, the popup's hide was
  // found too.
  EXPECT_LT(hideDialog, log.size());
}

TEST(TopLevel, EndModalOnAModelessWindowClosesItWithTheResult) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  struct Listener : ZEventReceiver {
    void* sender = nullptr;
    void OnClosed(ZEventArgs24* a) { sender = a->sender; }
  } listener;
  w->closeEvent.Connect(&listener, &Listener::OnClosed);
  ZTopLevel::Show(w);
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(w));
  // No modal loop is running here, so EndModal itself has to store the result and hide the window.
  ZTopLevel::EndModal(w, zmodal::kOk);
  EXPECT_EQ(w->modalResult, zmodal::kOk);
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));
  // Run before the check so that a close event waiting in the queue reaches the listener.
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(listener.sender, w);
}

TEST(TopLevel, SaveStateOnlyOnOkWritesAfterOkOnly) {
  struct Case {
    int32_t result;
    bool onlyOnOk;
    size_t saves;
  };
  const Case cases[] = {{zmodal::kCancel, true, 0}, {zmodal::kOk, true, 1}, {zmodal::kCancel, false, 1}};
  for (const Case& c : cases) {
    ZGuiTestBed bed;
    RecordingSaver saver;
    // Declared after the saver, so the override is destroyed first and does not outlive the object
    // it points to.
    ZSlot<ZWindowStateSaver>::Override use{g_windowStateSaverSlot, &saver};
    auto* w = bed.NewWindow("dialog");
    w->saveStateOnlyOnOk = c.onlyOnOk;
    ZFunctionTimer end;
    end.fn = [&] { ZTopLevel::EndModal(w, c.result); };
    end.Start(10);
    EXPECT_EQ(ZTopLevel::ShowModal(w), c.result);
    EXPECT_EQ(saver.saved.size(), c.saves) << c.result << " " << c.onlyOnOk;
  }
}

TEST(TopLevel, PlacementKeepsTheWindowInsideTheWorkArea) {
  struct Case {
    ZPoint size, at, placed;
  };
  // In the second case the right edge would be 1800 + 200 - 1 = 1999, 80 past 1919, so x becomes
  // 1720; the bottom would be 1099, 60 past 1039, so y becomes 940.
  const Case cases[] = {
      {{3000, 100}, {500, 100}, {0, 100}},     // wider than the area: left edge on the area
      {{200, 100}, {1800, 1000}, {1720, 940}},  // pushed back by the excess (work area ends at 1039)
      {{200, 100}, {-50, -20}, {0, 0}},
  };
  for (const Case& c : cases) {
    ZGuiTestBed bed;
    auto* w = bed.NewWindow("w", {10, 10}, c.size);
    ZTopLevel::MoveWindowOnScreen(w, c.at);
    EXPECT_EQ(w->placement.position.x, c.placed.x);
    EXPECT_EQ(w->placement.position.y, c.placed.y);
    EXPECT_EQ(bed.ws->GetWindowFrameRect(w).left, c.placed.x);
  }
}

TEST(TopLevel, ClosingTheLastShownWindowPostsQuit) {
  ZGuiTestBed bed;
  bed.windows->quitOnLastClose = true;
  auto* a = bed.NewWindow("a");
  auto* b = bed.NewWindow("b");
  ZTopLevel::Show(a);
  ZTopLevel::Show(b);
  // Takes messages until none is left or a timer message comes, so a repeating timer cannot keep
  // it running. The quit need not be the last message taken.
  auto quitPending = [&] {
    ZWindowMessage m;
    bool quit = false;
    while (bed.ws->PeekMessage(m) && m.message != zmsg::kTimer) quit |= m.message == zmsg::kQuit;
    return quit;
  };
  ZTopLevel::Close(a);
  EXPECT_FALSE(quitPending());
  ZTopLevel::Close(b);
  EXPECT_TRUE(quitPending());
}

TEST(TopLevel, QueryCloseAsksOnlyWithConfirmClose) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  ZTopLevel::Show(w);
  ZWindowMessage close;
  close.message = zmsg::kClose;
  close.window = bed.H(w);

  w->confirmClose = true;
  bed.reporter.answer = false;
  bed.ws->WindowProc(close);
  EXPECT_EQ(bed.reporter.questions, std::vector<std::string>{"Are you sure you want to close the application?"});
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(w));

  // The reporter would still answer no, so the hide below shows that it was not asked.
  w->confirmClose = false;
  bed.ws->WindowProc(close);
  EXPECT_EQ(bed.reporter.questions.size(), 1u);
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));
  EXPECT_TRUE(bed.ws->HasNativeWindow(w));  // hidden, not destroyed: it can be shown again
}

TEST(TopLevel, FlushMessagesServesOnlyThatWindowAndRestoresTheExclusiveControl) {
  ZGuiTestBed bed;
  auto* a = bed.NewWindow("a");
  auto* b = bed.NewWindow("b");
  ZTopLevel::Show(a);
  ZTopLevel::Show(b);
  // The key for a goes in first, so serving b means passing over an older message.
  bed.backend->InjectKey(bed.H(a), zmsg::kKeyDown, 'A');
  bed.backend->InjectKey(bed.H(b), zmsg::kKeyDown, 'B');
  ZTopLevel::FlushMessagesOfThisWindow(b);
  EXPECT_EQ(a->Count(zinput::kKeyDown), 0);
  EXPECT_EQ(b->Count(zinput::kKeyDown), 1);
  EXPECT_EQ(g_guiGlobals.exclusiveInputControl, nullptr);
}

TEST(TopLevel, CreateWindowConvertsStyleUnitsOnlyForAGivenPosition) {
  struct DoublingStyle : ZFlatTestStyle {
    int32_t ScaleValue(ZControl*, int32_t value, bool) override { return value * 2; }
  };
  struct Case {
    ZPoint pos, size, expectedSize;
  };
  // A width of 1 counts as not given, and the height of 50 is then ignored as well: both sides
  // come from the control.
  const Case cases[] = {
      {{10, 10}, {100, 50}, {200, 100}},  // style units become pixels
      {{0, 0}, {100, 50}, {80, 40}},      // no position: the control's own size
      {{10, 10}, {1, 50}, {80, 40}},      // no width: the control's own size
  };
  for (const Case& c : cases) {
    ZGuiTestBed bed;
    DoublingStyle style;
    auto* owner = bed.NewWindow("owner");
    owner->SetStyle(&style);
    auto* dialog = new ZControl(&bed.placeholder, "dialog");
    dialog->autoSize = false;
    dialog->placement.size = {80, 40};
    ZTopLevel::CreateWindow(dialog, owner, "Dialog", 0, c.pos, c.size, 0, 0);
    EXPECT_EQ(dialog->placement.size, c.expectedSize) << c.pos.x << " " << c.size.x;
    EXPECT_EQ(dialog->Style(), &style);
    EXPECT_EQ(dialog->OwnerWindow(), owner);
    EXPECT_EQ(dialog->CaptionType(), 3);  // a window without a caption type gets the large one
    // The style is declared after the bed and so dies before it; both windows must be done with
    // the style while it still exists.
    delete dialog;
    owner->SetStyle(nullptr);
  }
}

}  // namespace
