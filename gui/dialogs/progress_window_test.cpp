// The progress window: its levels, the nesting of a deeper level into the bar
// above, the statistics line and the cancel question.
#include "gui/dialogs/progress_window.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 24);
  return c;
}

struct Progress : ::testing::Test {
  ZGuiTestBed bed;
  // Has to stay below bed, as members are constructed in the order of their declaration and this
  // one reads the bed's folders.
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  Progress() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
  // Gives "(none)" when the statistics line isn't found, so a comparison fails instead of reading
  // through null.
  std::string StatisticsText() {
    auto* s = dynamic_cast<ZStatic*>(bed.Find("Progress/Statistics"));
    return s ? s->GetContentRef()->Get()->Text().ToUtf8() : "(none)";
  }
};

TEST_F(Progress, LevelsAreClampedAndADeeperLevelSpansOneUnitOfTheBarAbove) {
  ZProgressWindow w(main, Text("Copying"), 0, 10, 3, false, false, ZString());
  w.Show();
  EXPECT_TRUE(w.Caption() == "Wait please...");
  EXPECT_EQ(w.LevelCount(), 1);
  // Pairs of the count asked for and the count expected: 0 and -3 rise to 1, 9 falls to 4.
  for (auto [asked, got] : {std::pair{0, 1}, {9, 4}, {-3, 1}, {2, 2}}) {
    w.SetLevelCount(asked);
    EXPECT_EQ(w.LevelCount(), got) << asked;
    for (int32_t i = 0; i < ZProgressWindow::kLevels; ++i) {
      EXPECT_EQ(w.Bar(i)->IsVisible(), i < got) << asked << " bar " << i;
      EXPECT_EQ(w.TextLine(i)->IsVisible(), i < got) << asked << " text " << i;
    }
  }
  // Level 1 stands at 2 of 0..4, a fraction of 0.5, which is added to the 3 that level 0 was
  // created with.
  w.Update(Text("file"), 0, 4, 2, 1, true);
  EXPECT_DOUBLE_EQ(w.Bar(1)->Position(), 2);
  EXPECT_DOUBLE_EQ(w.Bar(0)->Position(), 3.5) << "half of level 1 is half a unit of level 0";
  w.SetProgress(4, 0, true);
  EXPECT_DOUBLE_EQ(w.Value(1), 0) << "a step of the outer level starts the inner one again";
  EXPECT_DOUBLE_EQ(w.Bar(0)->Position(), 4);
  w.SetProgress(-5, 0, true);
  EXPECT_DOUBLE_EQ(w.Value(0), 0) << "clamped to the minimum";
  // 0 + 25 lies beyond the maximum, so SetProgress clamps it to 10.
  w.AddProgress(25, 0, true);
  EXPECT_DOUBLE_EQ(w.Value(0), 10) << "and to the maximum";
  // The outer bar never runs past its end, even with the inner level moving.
  w.Update(Text("last"), 0, 4, 3, 1, true);
  // Level 0 at 10 plus the carried 0.75 would be 10.75 without the clamp in Repaint.
  EXPECT_DOUBLE_EQ(w.Bar(0)->Position(), 10);
}

TEST_F(Progress, StatisticsShowElapsedEstimatedAndRemainingTime) {
  ZProgressWindow w(main, Text("Packing"), 0, 100, 0, false, true, ZString("Backup"));
  w.Show();
  EXPECT_TRUE(w.Caption() == "Backup");
  // The constructor stored the same value, so nothing is repainted, but level 0 at its minimum
  // restarts the clock.
  w.SetProgress(0, 0, true);
  bed.clock.Advance(30000);
  w.UpdateStatistics();
  EXPECT_EQ(StatisticsText(), "Elapsed: 0 min, 30 sec\nEstimated: \nRemaining: ") << "at p = 0 only the elapsed time";
  // 30 s at a quarter of the way gives 30 / 0.25 = 120 s in total, less the 30 s already gone.
  w.SetProgress(25, 0, true);
  EXPECT_EQ(StatisticsText(), "Elapsed: 0 min, 30 sec\nEstimated: 2 min, 0 sec\nRemaining: 1 min, 30 sec");
  w.SetProgress(100, 0, true);
  EXPECT_EQ(StatisticsText(), "Elapsed: 0 min, 30 sec\nEstimated: 0 min, 30 sec\nRemaining: 0 min, 0 sec");
  // Back at the minimum the clock starts again.
  w.SetProgress(0, 0, true);
  // Without the restart the elapsed time would read 35 sec here.
  bed.clock.Advance(5000);
  w.UpdateStatistics();
  EXPECT_EQ(StatisticsText(), "Elapsed: 0 min, 5 sec\nEstimated: \nRemaining: ");
}

TEST_F(Progress, CancelAsksAndOnlyYesMakesTheNextReportThrow) {
  ZProgressWindow w(main, Text("Merging"), 0, 10, 0, true, false, ZString());
  w.Show();
  bed.DrainPending();
  const std::vector<ZInputRecord> click = {{zmsg::kLeftDown, "Progress/Cancel"}, {zmsg::kLeftUp, "Progress/Cancel"}};
  // The answer has to be in place before the click that opens the question.
  bed.Script({ZScriptStep::Press("No")});
  bed.Inject(click);
  EXPECT_NO_THROW(w.SetProgress(1, 0, true));
  EXPECT_NO_THROW(w.CheckCancelled());

  bed.clock.Advance(1000);  // past the input pause of the box that closed
  bed.Script({ZScriptStep::Press("Yes")});
  bed.Inject(click);
  EXPECT_FALSE(bed.scriptFailed);
  // Tells a cancel from another ZException by its message; a report that returns normally gives
  // false.
  auto cancelled = [](const std::function<void()>& report) {
    try {
      report();
    } catch (const ZException& e) {
      return e.message == "Processing has been cancelled.";
    }
    return false;
  };
  EXPECT_TRUE(cancelled([&] { w.SetProgress(2, 0, false); }));
  EXPECT_TRUE(cancelled([&] { w.SetText(Text("x"), 0, false); }));
  EXPECT_TRUE(cancelled([&] { w.CheckCancelled(); }));
  // The 1 comes from the report after "No"; CheckCancelled throws before SetProgress can store the
  // 2.
  EXPECT_DOUBLE_EQ(w.Value(0), 1) << "the cancelled report changed nothing";

  // Without the cancellable flag a set cancel flag never throws.
  ZProgressWindow plain(main, Text("Plain"), 0, 10, 0, false, false, ZString());
  *plain.cancelFlag = true;
  EXPECT_NO_THROW(plain.CheckCancelled());
  // CheckCancelled looks at cancellable_ before the flag, so the set flag has no effect on this
  // window.
  EXPECT_NO_THROW(plain.SetProgress(3, 0, true));
  // The first window is still there with its own button of the same id, so the owning window is
  // compared as well.
  EXPECT_FALSE(bed.Find("Progress/Cancel") && bed.Find("Progress/Cancel")->IsVisible() &&
               bed.Find("Progress/Cancel")->Window() == &plain);
}

}  // namespace
