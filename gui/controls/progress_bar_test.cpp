// The progress bar's paced repaints on the fake clock, its percentage, its
// definition attributes, and the handlers that run inside a repaint.
#include "gui/controls/progress_bar.h"

#include <functional>

#include <gtest/gtest.h>

#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/window/control_tree.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts the repaints a paced update asks for.
struct CountingBar : ZProgressBar {
  using ZProgressBar::ZProgressBar;
  int32_t repaints = 0;
  void Invalidate() override {
    ++repaints;
    ZProgressBar::Invalidate();
  }
};

// A handler on the main queue, run by the next ZWindows::ProcessEvents.
struct Posted : ZEventReceiver {
  ZEvent<ZEventArgs24> event;
  std::function<void()> fn;
  Posted() { event.Connect(this, &Posted::Run); }
  void Run(ZEventArgs24*) { fn(); }
  void Post() {
    ZEventArgs24 args{nullptr, this, 0};
    event.Post(&g_mainEventQueue, args);
  }
};

struct Bar : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZContentControlsScope controls;
  ZRecordingWindow* window = nullptr;
  CountingBar* bar = nullptr;
  Bar() {
    window = bed.NewWindow("w", {100, 100}, {200, 40});
    window->SetStyle(&style);
    bar = new CountingBar(window, ZString("bar"), 0, 100);
    window->SetClientControl(bar);
    window->modeless = true;
    window->Show();
    bed.DrainPending();
    bed.clock.Advance(1000);
  }
};

TEST_F(Bar, RepaintsArePacedTo100MsUnlessForcedAndTinyChangesDoNothing) {
  struct Step {
    int64_t advance;
    double position;
    bool force;
    int32_t repaints;  // after the step
  };
  const Step steps[] = {
      {0, 10, false, 1},      // the first change repaints
      {50, 20, false, 1},     // 50 ms later: stored, not repainted
      {49, 30, false, 1},     // 99 ms after the repaint: still not
      {1, 40, false, 2},      // 100 ms: repainted
      {0, 50, true, 3},       // forced: at once
      {0, 60, true, 4},       // and again
      {0, 60 + 5e-11, true, 4},  // below 1e-10: nothing, even forced
      {500, 60 + 5e-11, false, 4},
  };
  for (const Step& s : steps) {
    bed.clock.Advance(s.advance);
    bar->SetPosition(s.position, s.force);
    EXPECT_EQ(bar->repaints, s.repaints) << s.position;
  }
  EXPECT_DOUBLE_EQ(bar->Position(), 60);
  EXPECT_DOUBLE_EQ(bar->AddProgress(5, true), 65);
  EXPECT_EQ(bar->repaints, 5);
  // A changed range repaints even when the position stays.
  bed.clock.Advance(200);
  bar->SetProgress(0, 200, 65, false);
  EXPECT_EQ(bar->repaints, 6);
  EXPECT_EQ(bar->Percent(), 33);
}

TEST_F(Bar, ThePercentageAndTheFraction) {
  struct Case {
    double minimum, maximum, position;
    int32_t percent;
    double fraction;
  };
  const Case cases[] = {
      {0, 100, 42, 42, 0.42},   {0, 200, 1, 1, 0.005},   {0, 200, 3, 2, 0.015},  // halves away from zero
      {10, 10, 3, 100, 1},      {0, 100, -10, -10, -0.1}, {0, 100, 125, 125, 1.25},
      {0, 8, -0.4, -5, -0.05},  {5, 5 + 5e-11, 5, 100, 1},
  };
  for (const Case& c : cases) {
    bar->SetProgress(c.minimum, c.maximum, c.position, true);
    EXPECT_EQ(bar->Percent(), c.percent) << c.minimum << ".." << c.maximum << " at " << c.position;
    EXPECT_DOUBLE_EQ(bar->GetFraction(c.position), c.fraction);
  }
}

TEST_F(Bar, AHandlerInsideTheRepaintStoresWithoutRepaintingAndMayDestroyTheBar) {
  Posted again;
  again.fn = [&] { bar->SetPosition(70, true); };
  again.Post();
  bar->SetPosition(50, true);
  EXPECT_EQ(bar->repaints, 1) << "no repaint from inside the repaint";
  EXPECT_DOUBLE_EQ(bar->Position(), 70);
  bar->SetPosition(71, true);
  EXPECT_EQ(bar->repaints, 2) << "the busy flag was released";

  // The bar destroyed by a handler its own repaint runs: nothing touches it after.
  Posted destroy;
  ZDestroyMark mark(bar);
  destroy.fn = [&] { ZControl::Destroy(bar); };
  destroy.Post();
  bar->SetPosition(80, true);
  EXPECT_TRUE(mark.destroyed);
  bar = nullptr;
}

TEST_F(Bar, TheDefinitionReadsCommaDecimalsAndTheBarIsAsWideAsItsFullText) {
  auto* w = bed.WindowFromDefinition(
      R"(<d id="def"><vertical><progressbar id="a" min="0,5" max="10" value="2,25"/>
      <progressbar id="b" max="x"/></vertical></d>)",
      "def", {100, 100}, {16, 16}, false, &style);
  auto* a = dynamic_cast<ZProgressBar*>(bed.Find("def/a"));
  auto* b = dynamic_cast<ZProgressBar*>(bed.Find("def/b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_DOUBLE_EQ(a->Minimum(), 0.5);
  EXPECT_DOUBLE_EQ(a->Maximum(), 10);
  EXPECT_DOUBLE_EQ(a->Position(), 2.25);
  EXPECT_DOUBLE_EQ(b->Maximum(), 100) << "a value that is no number keeps the default";
  (void)w;

  int32_t width = 0, height = 0;
  bar->GetContentSize(width, height);
  ZFont* font = bar->GetFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(ZPoint(width, height), ZFont::GetTextExtent(*font, ZString("100%")));
  EXPECT_EQ(bar->GetResizability(), 1);

  ZDataItem help;
  bar->GetHelpText(help);
  EXPECT_TRUE(help.FindAttribute(ZHashedKey("controlname"))->AsString() == "Progress-bar");
}

}  // namespace
