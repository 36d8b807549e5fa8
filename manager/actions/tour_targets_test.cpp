// The window's own tour targets on the headless backend: the header button by id,
// the scroller brought to a control and put back, and the page and panel targets
// that find nothing to reveal.
#include "manager/actions/tour_targets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "manager/actions/tabbed_panel.h"

namespace {

bool EmptyArea(const ZRect& r) { return r.left == 0 && r.top == 0 && r.right == -1 && r.bottom == -1; }

// A window with a caption panel, and a scroller whose panel holds a control at its
// top, one far below and a hidden one.
struct TourTargets : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  ZScrollerContainer* scroller = nullptr;
  ZControl *top = nullptr, *below = nullptr, *hidden = nullptr;
  TourTargets() {
    w->SetStyle(&style);
    auto* caption = new ZPanel(w, ZString("CaptionPanel"), false);
    new ZControl(caption, ZString("Tour"));
    new ZControl(w, ZString("Elsewhere"));
    scroller = new ZScrollerContainer(w, ZString("s"), ZScrollerContainer::kVertical, 3);
    scroller->autoSize = false;
    scroller->placement.size = {200, 150};
    scroller->VerticalBar()->minClientSize = {12, 12};
    auto* column = new ZControl(scroller->Panel(), ZString("column"));
    column->layoutRatio = {100, 100};
    scroller->Panel()->SetClientControl(column);
    auto* stack = new ZStackingTestLayout(column);
    for (auto [slot, id, height] : {std::tuple{&top, "top", 40}, std::tuple{(ZControl**)nullptr, "filler", 400},
                                    std::tuple{&below, "below", 40}, std::tuple{&hidden, "hidden", 40}}) {
      auto* c = new ZControl(column, ZString(id));
      c->minClientSize = {100, height};
      stack->AddControlAndResetPlacement(c);
      if (slot) *slot = c;
    }
    hidden->SetVisible(false);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The scroll bars ask the style when their window goes: they go while it lives.
  ~TourTargets() override {
    ZControl::Destroy(scroller);
    bed.DrainPending();
  }
  ZScrollBar* Bar() const { return scroller->VerticalBar(); }
};

TEST_F(TourTargets, AHeaderButtonIsFoundInTheCaptionPanelOnly) {
  struct Row {
    const char* id;
    bool found;
  };
  for (const Row& row : {Row{"Tour", true}, Row{"Help", false}, Row{"Elsewhere", false}}) {
    SCOPED_TRACE(row.id);
    TourTargetById target{ZString(row.id)};
    ZControl* c = target.GetControl(w);
    EXPECT_EQ(c != nullptr, row.found);
    if (c) EXPECT_EQ(c->Parent()->Id().ToUtf8(), "CaptionPanel");
    EXPECT_EQ(target.GetControlAny(w), c);
    EXPECT_EQ(target.GetRevealedControl(w), nullptr);
    EXPECT_FALSE(target.AppliesTo(w));
    EXPECT_FALSE(target.Reveal(w));
    EXPECT_TRUE(EmptyArea(target.GetExtraRect(w)));
  }
}

// Reveal scrolls only a showing control of a showing area, says true once, and
// Restore puts the position of that first time back.
TEST_F(TourTargets, TheScrollerIsBroughtToTheControlOnceAndPutBack) {
  ZScrollerContainer* none = nullptr;
  ZControl* missing = nullptr;
  struct Row {
    const char* name;
    ZScrollerContainer** area;
    ZControl** control;
    bool reveals;
  };
  const std::vector<Row> rows = {
      {"no area", &none, &below, false},   {"no control", &scroller, &missing, false},
      {"hidden", &scroller, &hidden, false}, {"already in view", &scroller, &top, false},
      {"below the view", &scroller, &below, true},
  };
  ASSERT_GT(Bar()->Maximum(), 400);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bar()->SetPosition(0, true);
    bed.DrainPending();
    TourTargetScroll target(row.area, row.control);
    EXPECT_EQ(target.GetControl(w), nullptr);
    EXPECT_EQ(target.GetRevealedControl(w), nullptr);
    EXPECT_EQ(target.GetKey(w), nullptr);
    EXPECT_FALSE(target.AppliesTo(w));
    EXPECT_TRUE(EmptyArea(target.GetExtraRect(w)));
    EXPECT_EQ(target.Reveal(w), row.reveals);
    EXPECT_EQ(Bar()->Position() > 0, row.reveals);
    // The user scrolls on: a second reveal of the same step remembers nothing new.
    Bar()->SetPosition(7, true);
    bed.DrainPending();
    if (row.reveals) EXPECT_FALSE(target.Reveal(w));
    target.Restore(w);
    EXPECT_EQ(Bar()->Position(), row.reveals ? 0 : 7);
    Bar()->SetPosition(9, true);
    target.Restore(w);
    EXPECT_EQ(Bar()->Position(), 9) << "restored once";
  }
}

// A page already shown and a panel already open: nothing to reveal, and Restore
// leaves the user's later choices alone.
TEST_F(TourTargets, APageAlreadyShownAndAPanelAlreadyOpenAreLeftAsTheyAre) {
  auto* tabs = new ManagerTabbedPanel(w, ZString("KivernoTabs"));
  tabs->AddPage(ZString("Plugins"), ZString("Plugin installation"));
  tabs->AddPage(ZString("Settings"), ZString("Settings"));
  auto* panel = new ZPanel(w, ZString("Panel"), true);
  panel->minClientSize = {50, 30};
  w->RelayoutWindow();
  bed.DrainPending();
  ZTabSet* tabSet = tabs->TabSet();
  ASSERT_EQ(tabSet->Selection(), 0);
  ZTabSetTab* first = tabSet->TabAt(0);
  ZTabPageRevealer page(&tabSet, &first);
  EXPECT_TRUE(page.AppliesTo(w));
  EXPECT_FALSE(page.Reveal(w));
  tabSet->SetSelection(ZIntSource::Value(1), true);
  page.Restore(w);
  EXPECT_EQ(tabSet->Selection(), 1) << "nothing was remembered";

  ZControl* held = panel;
  ZCollapsedRevealer open(&held);
  ASSERT_FALSE(panel->IsCollapsed());
  EXPECT_FALSE(open.AppliesTo(w));
  EXPECT_FALSE(open.Reveal(w));
  open.Restore(w);
  EXPECT_FALSE(panel->IsCollapsed());
}

}  // namespace
