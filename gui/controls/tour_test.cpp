// The tour on the headless backend: navigation over available steps, the input it
// drops, the dimming it paints, its end, the revealers it undoes and where its
// window goes.
#include "gui/controls/tour.h"

#include <gtest/gtest.h>

#include <functional>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/dialog_toolkit.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "gui/controls/tour_window.h"
#include "gui/window/window_test_bed.h"

namespace {

// A target held through a pointer to a control pointer, as the main window holds them.
struct Held : ZTourTarget {
  // The address of the variable is kept, not the control, so later calls see what the variable
  // holds by then. A test can null or replace the control while the tour runs.
  ZControl** control;
  explicit Held(ZControl** c) : control(c) {}
  // The strict lookup: it gives null for an empty variable, for a control hidden itself or by a
  // parent, and for one of zero width. The step named "Gone" counts as unavailable through this,
  // because its control is hidden.
  ZControl* GetControl(ZControl*) override {
    ZControl* c = *control;
    return c && c->IsVisibleInTree(true) && c->placement.size.x > 0 ? c : nullptr;
  }
  // The lenient lookup: no visibility check, so a hidden control is still returned. It can still
  // be null when the variable is.
  ZControl* GetControlAny(ZControl*) override { return *control; }
};

// An extra area to highlight (a tab header, say).
struct Extra : ZTourTarget {
  ZRect rect;
  explicit Extra(ZRect r) : rect(r) {}
  // Only the rectangle is overridden; it is returned unchanged, whichever control is passed in.
  ZRect GetExtraRect(ZControl*) override { return rect; }
};

// Notes input events and then handles them as a plain control would, so tests can tell what the
// tour let through to a control.
struct Recorder : ZControl {
  using ZControl::ZControl;
  std::vector<int32_t> types;
  int32_t OnEvent(ZInputEvent& e) override {
    // Key releases are left out, so one Key() call that gets through adds a single entry.
    if (e.type <= zinput::kMouseWheel || e.type == zinput::kKeyDown) types.push_back(e.type);
    return ZControl::OnEvent(e);
  }
};

struct Ended : ZEventReceiver {
  std::vector<int64_t> values;
  // The tests expect 1 when the last Next completes the tour and 0 when it ends early, by Esc or
  // because the main window was hidden.
  void On(ZEventArgs24* a) { values.push_back(a->value); }
};

// Member order matters: the fonts take their folder from the bed, so the bed has to be constructed
// first.
struct Tour : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZContentControlsScope controls;
  ZRecordingWindow* main = nullptr;
  ZControl *a = nullptr, *b = nullptr, *hidden = nullptr;
  std::unique_ptr<ZTour> tour;
  Ended ended;
  Tour() {
    main = bed.NewWindow("main", {100, 100}, {600, 400});
    main->SetStyle(&style);
    main->autoSize = false;
    auto* stack = new ZStackingTestLayout(main);
    // The loop runs over the addresses of the members, so each new control can be stored back into
    // a or b at the end of the pass.
    for (auto* slot : {&a, &b}) {
      auto* c = new Recorder(main, ZString(slot == &a ? "a" : "b"));
      c->minClientSize = {100, 60};
      // The pixel test relies on these greys: 0xC0C0C0 has to show unchanged inside a's highlight,
      // and b's 0x90 is the base of the expected dimmed value.
      c->SetColorize(slot == &a ? 0xC0C0C0 : 0x909090);
      stack->AddControlAndResetPlacement(c);
      *slot = c;
    }
    hidden = new ZControl(main, ZString("hidden"));
    hidden->minClientSize = {100, 20};
    stack->AddControlAndResetPlacement(hidden);
    // Hidden only after it joined the layout. It stays a real child of the window, but a step
    // aimed at it cannot be shown.
    hidden->SetVisible(false);
    main->SetColorize(0x404040);
    main->modeless = true;
    main->Show();
    main->ResizeTo({600, 400});
    main->RelayoutWindow();
    // What showing and laying out the window has queued is handled first, so the tour starts on a
    // settled window.
    bed.DrainPending();
    tour = std::make_unique<ZTour>(main);
    tour->endedEvent.Connect(&ended, &Ended::On);
  }
  // Members are destroyed in reverse order, which would take the receiver `ended` away before the
  // tour connected to it. Resetting here lets the tour go while the receiver, the window and the
  // bed still exist.
  ~Tour() override { tour.reset(); }
  // A null target adds a step without targets, which the step menu test expects to be available.
  // The returned pointer lets the caller add revealers before the tour starts.
  ZTourStep* Step(const char* title, ZControl** target, const char* text = "Text") {
    ZTourStep* s = tour->AddStep(ZString(title), ZString(text));
    if (target) s->targets.push_back(std::make_unique<Held>(target));
    return s;
  }
  std::string Counter() {
    // The cast gives null when the counter is missing or is not a button, and the result is then
    // an empty string, so an expectation fails instead of the test crashing.
    auto* c = dynamic_cast<ZButton*>(bed.Find("Tour/Counter"));
    return c ? c->GetContentRef()->Get()->Text().ToUtf8() : "";
  }
  // A click on a button of the tour window.
  void Press(const char* button) {
    const std::string path = std::string("Tour/") + button;
    bed.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path}});
  }
  // Keys are sent to the main window, not to the tour's own, so these tests cover keys that the
  // tour has to intercept there.
  void Key(int32_t code) {
    bed.backend->InjectKey(bed.H(main), zmsg::kKeyDown, code);
    bed.backend->InjectKey(bed.H(main), zmsg::kKeyUp, code);
    bed.DrainPending();
  }
};

TEST_F(Tour, StepsThatCannotBeSeenAreSkippedAndTheLastNextCompletes) {
  tour->Start(0);
  EXPECT_FALSE(tour->IsRunning()) << "a tour without steps does nothing";
  Step("First", &a);
  Step("Gone", &hidden);
  Step("", &b);
  tour->Start(0);
  bed.DrainPending();
  ASSERT_TRUE(tour->IsRunning());
  EXPECT_EQ(tour->CurrentStep(), 0);
  // The counter runs over available steps, not indices: with availability 1, 0, 1, index 0 reads
  // "1 / 2" and index 2 reads "2 / 2".
  EXPECT_EQ(Counter(), "1 / 2");
  EXPECT_FALSE(bed.Find("Tour/Back")->IsEnabled());
  Press("Back");
  EXPECT_EQ(tour->CurrentStep(), 0) << "Back on the first step stays";
  Press("Next");
  EXPECT_EQ(tour->CurrentStep(), 2) << "the hidden step is skipped";
  EXPECT_EQ(tour->Availability(), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(Counter(), "2 / 2");
  EXPECT_FALSE(bed.Find("Tour/Skip")->IsVisible());
  EXPECT_TRUE(static_cast<ZButton*>(bed.Find("Tour/Next"))->GetContentRef()->Get()->Text() == "Done");
  EXPECT_FALSE(bed.Find("Tour/Title")->IsVisible()) << "no title line for an untitled step";
  Press("Back");
  EXPECT_EQ(tour->CurrentStep(), 0) << "and skipped going back";
  // From step 0 the first Next skips index 1 and lands on index 2; the second finds no later step
  // and completes the tour, hence the value 1.
  Press("Next");
  Press("Next");
  bed.DrainPending();
  EXPECT_FALSE(tour->IsRunning());
  EXPECT_EQ(ended.values, (std::vector<int64_t>{1}));
  // The window can still be found after the end; it is only no longer shown.
  EXPECT_FALSE(bed.Find("Tour")->IsNativeWindowVisible());
}

TEST_F(Tour, PressesAndTheWheelOutsideTheHighlightsAreDroppedReleasesPass) {
  Step("A", &a);
  tour->Start(0);
  bed.DrainPending();
  ASSERT_EQ(tour->Highlights().size(), 1u);
  auto* ra = static_cast<Recorder*>(a);
  auto* rb = static_cast<Recorder*>(b);
  bed.Inject({{zmsg::kLeftDown, "main/b"}, {zmsg::kRightDown, "main/b"}, {zmsg::kMouseWheel, "main/b"},
              {zmsg::kLeftDoubleClick, "main/b"}});
  EXPECT_TRUE(rb->types.empty()) << "presses, double clicks and the wheel outside are dropped";
  // A press inside passes; its release outside still reaches the pressed control.
  bed.Inject({{zmsg::kLeftDown, "main/a"}, {zmsg::kLeftUp, "main/b"}});
  // The release happens over b but is delivered to a, which took the press. Were it dropped, a
  // would be left in its pressed state.
  EXPECT_EQ(ra->types, (std::vector<int32_t>{zinput::kLeftDown, zinput::kLeftUp}));
  EXPECT_TRUE(rb->types.empty());
}

TEST_F(Tour, KeysAreSwallowedButEscLeftAndRight) {
  Step("A", &a);
  Step("B", &b);
  tour->Start(0);
  bed.DrainPending();
  main->SetFocus();
  // Makes a a tab stop before it is given the focus, so that the keys sent next have a focused
  // control they could reach.
  a->flags.tabStop = true;
  a->SetFocus();
  auto* ra = static_cast<Recorder*>(a);
  // Clears whatever was recorded before, so the checks below see only the keys sent from here on.
  ra->types.clear();
  Key('X');
  Key(13);
  EXPECT_TRUE(ra->types.empty()) << "the focused control saw no key";
  // 39 moves forward, 37 moves back and 27 ends the tour: the Right, Left and Esc of the test's
  // name.
  Key(39);
  EXPECT_EQ(tour->CurrentStep(), 1);
  Key(37);
  EXPECT_EQ(tour->CurrentStep(), 0);
  Key(27);
  bed.DrainPending();
  EXPECT_FALSE(tour->IsRunning());
  EXPECT_EQ(ended.values, (std::vector<int64_t>{0}));
  Key('Y');
  EXPECT_EQ(ra->types, (std::vector<int32_t>{zinput::kKeyDown})) << "keys reach the window again";
}

TEST_F(Tour, TheWindowIsDimmedOutsideAndTouchingHighlightsShareNoFrame) {
  // The page (a) and a header just above it that the revealer names.
  ZTourStep* s = Step("A", &a);
  const ZRect page = a->placement.visibleRect;  // a is at the window's top-left
  // The rectangle starts 3 below the page's last row, so two rows lie between them. This small gap
  // is what the tour has to close.
  s->revealers.push_back(std::make_unique<Extra>(ZRect{10, page.bottom + 3, 60, page.bottom + 14}));
  tour->Start(0);
  bed.DrainPending();
  main->UpdateWindowNow();
  bed.DrainPending();
  const auto& h = tour->Highlights();
  ASSERT_EQ(h.size(), 2u);
  // Worked example: with page.bottom at 59 the rectangle starts at 62, is stretched up to 60, and
  // the margin of 4 then moves its top to 56. Adding the margin first would give 58 and leave the
  // stretch out.
  EXPECT_EQ(h[1].top, page.bottom + 1 - 4) << "the header was stretched to the page before the margins";
  const ZBitmap& screen = bed.backend->Screen(bed.H(main));
  // The mask drops the top byte, so only the three colour channels are compared.
  auto pixel = [&](int32_t x, int32_t y) { return screen.PixelWord(x, y) & 0xFFFFFF; };
  const uint32_t bDimmed = pixel(300, 100);  // b, far from every highlight
  // The red channel of b is 0x90, or 144. Dimmed at 0xB4 (180) it keeps 75/255 of that, which is
  // 42; the 2 on top allows for rounding, so the value must be below 44.
  EXPECT_LT((bDimmed >> 16) & 0xFF, 0x90 * (255 - 0xB4) / 255 + 2) << std::hex << bDimmed;
  EXPECT_EQ(pixel(50, 30), 0xC0C0C0u) << "inside the page: bright";
  const uint32_t frame = style.drawerStyle.colours[2].value & 0xFFFFFF;
  // Sampled 20 pixels in from the left, clear of the rounded corner, where the frame colour is not
  // expected.
  EXPECT_EQ(pixel(h[0].left + 20, h[0].top), frame) << "the page's top edge is framed";
  // Column 30 lies within both highlights, since the header spans 10 to 60. A frame at either
  // one's facing edge would draw a line through the joined area.
  EXPECT_NE(pixel(30, h[0].bottom), frame) << "no frame across the shared edge";
  EXPECT_NE(pixel(30, h[1].top), frame);
  EXPECT_NE(pixel(h[0].left, h[0].top), frame) << "an outer corner is rounded";
  EXPECT_EQ(pixel(h[1].left, h[1].top), 0xC0C0C0u) << "the header's corner inside the page stays square and bright";
  EXPECT_NE(pixel(h[1].left, h[1].bottom), frame) << "its outer corner is rounded";
}

TEST_F(Tour, HidingTheMainWindowEndsTheTourWithin40Ms) {
  Step("A", &a);
  tour->Start(0);
  bed.DrainPending();
  bed.ws->HideNativeWindow(main);
  // One tick has to be enough: the hidden window must be noticed by the next tick, without any
  // input.
  bed.RunFor(ZTour::kTickMs);
  bed.DrainPending();
  EXPECT_FALSE(tour->IsRunning());
  EXPECT_EQ(ended.values, (std::vector<int64_t>{0}));
}

TEST_F(Tour, ACollapsedTargetIsExpandedForItsStepAndCollapsedAgainAfter) {
  b->collapse.collapsable = true;
  ZCollapsedState collapse;
  collapse.takeValue = true;
  collapse.value = 1;
  // Collapsed before the tour starts, so that there is a state for the revealer to change and
  // later put back.
  b->SetCollapsed(collapse);
  ASSERT_TRUE(b->IsCollapsed());
  Step("A", &a);
  ZTourStep* s = Step("B", &b);
  s->revealers.push_back(std::make_unique<ZCollapsedRevealer>(&b));
  tour->Start(0);
  bed.DrainPending();
  // Starting on step A must not run the revealer of step B; revealers act when their own step is
  // shown.
  EXPECT_TRUE(b->IsCollapsed());
  Press("Next");
  EXPECT_FALSE(b->IsCollapsed()) << "revealed for its step";
  Press("Back");
  EXPECT_TRUE(b->IsCollapsed()) << "a keyed revealer is undone once no step names it";
  Press("Next");
  EXPECT_FALSE(b->IsCollapsed());
  Key(27);  // the last step shows no Skip
  EXPECT_TRUE(b->IsCollapsed()) << "and at the end";
}

TEST_F(Tour, PlacementFallsBackBelowAboveRightLeftThenCentres) {
  // The main window fills the work area (1920 x 1040) at the screen's origin.
  main->SetRect({0, 0, 1919, 1039});
  // Rectangles include their last pixel, so 1919 and 1039 stand for a size of 1920 x 1040.
  main->RelayoutWindow();
  bed.DrainPending();
  struct Case {
    const char* name;
    ZRect target;  // window coordinates
    char side;     // b below, a above, r right, l left, c centred on it, i inside
  };
  const Case cases[] = {{"room below", {800, 100, 1000, 200}, 'b'},
                        {"at the bottom", {800, 900, 1000, 1030}, 'a'},
                        {"full height on the left", {10, 0, 200, 1039}, 'r'},
                        {"full height on the right", {1700, 0, 1910, 1039}, 'l'},
                        {"everything but a frame", {0, 0, 1919, 1039}, 'i'}};
  for (const Case& c : cases) {
    // Each case gets a fresh tour, so no window position carries over from the case before. These
    // tours are not connected to `ended`.
    tour = std::make_unique<ZTour>(main);
    ZTourStep* s = tour->AddStep(ZString("T"), ZString("Text"));
    s->targets.push_back(std::make_unique<Held>(&a));
    // The placement is written directly, bypassing the layout, so a relayout of the main window
    // between here and the checks could overwrite it.
    a->placement.position = {c.target.left, c.target.top};
    a->placement.origin = {c.target.left, c.target.top};
    // Both edges are included, hence the + 1: 800 to 1000 gives a width of 201.
    a->placement.size = {c.target.right - c.target.left + 1, c.target.bottom - c.target.top + 1};
    a->placement.visibleRect = {0, 0, a->placement.size.x - 1, a->placement.size.y - 1};
    tour->Start(0);
    bed.DrainPending();
    tour->Update();
    ASSERT_FALSE(tour->Highlights().empty()) << c.name;
    const ZRect h = tour->Highlights()[0];
    // This is a screen rectangle while the highlight is in window coordinates. They can be
    // compared because the main window was moved to the screen's origin.
    const ZRect w = ZTopLevel::GetRect(tour->TourWindow());
    switch (c.side) {
      case 'b': EXPECT_EQ(w.top, h.bottom + 8) << c.name; break;
      // With a highlight margin of 4, the target's top at 900 gives a highlight top of 896, so the
      // tour window's bottom is expected at 896 - 8 - 1 = 887.
      case 'a': EXPECT_EQ(w.bottom, h.top - 8 - 1) << c.name; break;
      case 'r': EXPECT_EQ(w.left, h.right + 8) << c.name; break;
      case 'l': EXPECT_EQ(w.right, h.left - 8 - 1) << c.name; break;
      case 'i': EXPECT_EQ(w.top, h.top + 8) << c.name; break;
    }
    tour->Stop();
  }
}

TEST_F(Tour, PinKeepsTheBottomEdgeWhenTheTextGrows) {
  // The setting is static and outlives this tour, so it is switched back below, before the checks,
  // to keep it from affecting other tests.
  ZTour::pinned = true;
  Step("A", &a, "Short.");
  Step("B", &b, "A much longer text that needs several lines in the tour window, so that the window grows taller "
                "than it was for the step before, while Next stays where it was under the mouse.");
  tour->Start(0);
  bed.DrainPending();
  tour->Update();
  const ZRect first = ZTopLevel::GetRect(tour->TourWindow());
  Press("Next");
  // The window has to take its new height for the longer text before Update places it; only then
  // does keeping the bottom edge mean anything.
  tour->TourWindow()->RelayoutWindow();
  tour->Update();
  const ZRect second = ZTopLevel::GetRect(tour->TourWindow());
  ZTour::pinned = false;
  EXPECT_GT(second.bottom - second.top, first.bottom - first.top);
  // The extra height has to go upwards: the top edge moves while the bottom and left edges stay.
  EXPECT_EQ(second.bottom, first.bottom);
  EXPECT_EQ(second.left, first.left);
}

TEST_F(Tour, ADraggedWindowStaysUntilTheNextStep) {
  Step("A", &a, "One.");
  Step("B", &b, "Two.");
  tour->Start(0);
  bed.DrainPending();
  tour->Update();
  const ZRect placed = ZTopLevel::GetRect(tour->TourWindow());
  ZTopLevel::MoveWindowOnScreen(tour->TourWindow(), {placed.left + 150, placed.top + 90});  // the user's drag
  // Several ticks pass, so a tick that placed the window again would undo the move and fail the
  // checks below.
  bed.RunFor(3 * ZTour::kTickMs);
  const ZRect dragged = ZTopLevel::GetRect(tour->TourWindow());
  EXPECT_EQ(dragged.left, placed.left + 150);
  EXPECT_EQ(dragged.top, placed.top + 90);
  Press("Next");
  tour->Update();
  const ZRect next = ZTopLevel::GetRect(tour->TourWindow());
  // Fails only if both coordinates are unchanged; the new place may share one of them with the
  // dragged position.
  EXPECT_FALSE(next.left == dragged.left && next.top == dragged.top) << "unpinned, the next step places it again";
}

// The step menu through the toolkit's popup menus, recorded.
struct RecordedMenu : ZContextMenu {
  ZControl* on;
  // Points into the toolkit object, so the recorded items do not depend on how long the menu
  // lives.
  std::vector<std::pair<std::string, int64_t>>* items;
  std::function<void(int64_t)>* choice;
  ZControl* MenuWindow() override { return on; }
  void CloseIfOpen() override {}
  void AddItem(const ZContentRef& content, int64_t value) override {
    items->push_back({content.Get()->Text().ToUtf8(), value});
  }
  // The handler is stored instead of run, so the test can make a choice later, including values
  // that the menu never listed.
  void OnChoice(std::function<void(int64_t)> handler) override { *choice = std::move(handler); }
  void PositionAtMouse() override {}
  void Show() override {}
};
struct MenuKit : ZStandardDialogToolkit {
  std::vector<std::pair<std::string, int64_t>> items;
  std::function<void(int64_t)> choice;
  ZContextMenu* CreatePopupMenu(ZControl* on, const ZString&) override {
    // Emptied for each new menu, so the list holds the items of the latest one only.
    items.clear();
    auto* m = new RecordedMenu;
    m->on = on;
    m->items = &items;
    m->choice = &choice;
    return m;
  }
};

TEST_F(Tour, TheStepMenuListsTheAvailableStepsNumberedWithRepeatsCountedAndJumps) {
  MenuKit kit;
  // Puts the recording toolkit in place for this scope. It is declared after `kit`, so it is
  // undone before `kit` is destroyed.
  ZSlot<ZDialogToolkit>::Override use(g_dialogToolkitSlot, &kit);
  Step("Folders", &a);
  Step("Gone", &hidden);
  Step("", &b);
  Step("Folders", &b);
  Step("", nullptr);
  tour->Start(0);
  bed.DrainPending();
  tour->ShowStepMenu();
  using Item = std::pair<std::string, int64_t>;
  // The number counts available steps while the value is the step's index: "Gone" is left out, so
  // index 2 is numbered 2 and index 3 is numbered 3. Untitled steps are called "Step", a repeated
  // title gets its count, and the prefix on the first item marks the current step.
  EXPECT_EQ(kit.items, (std::vector<Item>{{"\xE2\x96\xB8 1. Folders", 0}, {"2. Step", 2}, {"3. Folders (2)", 3},
                                          {"4. Step (2)", 4}}));
  ASSERT_TRUE(kit.choice);
  kit.choice(3);
  EXPECT_EQ(tour->CurrentStep(), 3);
  // Index 1 is unavailable. Coming from step 3 the search goes on in the same direction,
  // backwards, and stops at 0.
  kit.choice(1);
  EXPECT_EQ(tour->CurrentStep(), 0) << "going back past the unavailable step";
  kit.choice(99);
  EXPECT_EQ(tour->CurrentStep(), 0) << "an invalid value is ignored";
}

// A tab set over two pages in a window of its own.
struct TabTour : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZContentControlsScope controls;
  ZRecordingWindow* w = nullptr;
  ZTabSet* tabs = nullptr;
  // Owned by the tab set, which holds its tabs through unique pointers. It stays valid while more
  // tabs are added, but not after the tab set is destroyed.
  ZTabSetTab* second = nullptr;
  ZControl* pages[2] = {};
  TabTour() {
    w = bed.NewWindow("w", {100, 100}, {400, 300});
    w->SetStyle(&style);
    // Set before the tab set is created and laid out, so its first layout already uses these
    // values.
    style.metrics[12] = style.metrics[13] = 4;
    auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
    tabs = new ZTabSet(w, "tabs", true);
    tabs->minClientSize = {10, 20};
    column->AddControlAndResetPlacement(tabs);
    for (int i = 0; i < 2; ++i) {
      // The pages are children of the window, not of the tab set, which only shows and hides them
      // with the selection.
      pages[i] = new ZControl(w, ZString::FromUtf8(i ? "page1" : "page0"));
      pages[i]->minClientSize = {100, 80};
      column->AddControlAndResetPlacement(pages[i]);
      ZContentRef caption;
      ZContentRef::FromText(caption, ZString::FromUtf8(i ? "Second" : "First"), 24);
      ZTabSetTab* tab = tabs->AddTab(caption, pages[i]);
      if (i) second = tab;
    }
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
};

TEST_F(TabTour, TheTabIsSelectedForItsStepItsHeaderJoinsThePageAndTheOldTabComesBack) {
  ASSERT_EQ(tabs->Selection(), 0);
  ASSERT_FALSE(pages[1]->IsVisible());
  ZTour tour(w);
  ZTourStep* s = tour.AddStep(ZString("Second page"), ZString("x"));
  s->targets.push_back(std::make_unique<Held>(&pages[1]));
  // The revealer gets the addresses of the two variables, like Held, so it can follow a tab set
  // that is replaced or nulled later.
  s->revealers.push_back(std::make_unique<ZTabPageRevealer>(&tabs, &second));
  EXPECT_TRUE(tour.IsStepAvailable(0)) << "a hidden page its revealer can show";
  tour.Start(0);
  bed.DrainPending();
  EXPECT_EQ(tabs->Selection(), 1);
  ASSERT_TRUE(pages[1]->IsVisible());
  tour.Update();
  const ZRect header = GetTabRectInWindow(tabs, second);
  // A rectangle with its right edge before its left is empty; this makes sure that the tab really
  // has a place before its edges are compared.
  ASSERT_FALSE(header.right < header.left);
  ASSERT_EQ(tour.Highlights().size(), 2u);
  const ZRect page = tour.Highlights()[0], joined = tour.Highlights()[1];
  EXPECT_LE(joined.top, header.top);
  EXPECT_GE(joined.bottom + 4, page.top + 4) << "the header reaches down to the page";
  tour.Stop();
  EXPECT_EQ(tabs->Selection(), 0) << "the tab selected before";

  // Selecting an already selected tab remembers nothing; a second Reveal keeps the first tab.
  ZTabPageRevealer revealer(&tabs, &second);
  // With notify false the selection changes without posting the change event.
  tabs->SetSelection(ZIntSource::Value(1), false);
  EXPECT_FALSE(revealer.Reveal(w));
  revealer.Restore(w);
  EXPECT_EQ(tabs->Selection(), 1);
}

TEST_F(TabTour, ARememberedTabSetThatLeftTheWindowIsNotTouched) {
  ZTour tour(w);
  ZTourStep* s = tour.AddStep(ZString("Second page"), ZString("x"));
  s->targets.push_back(std::make_unique<Held>(&pages[1]));
  s->revealers.push_back(std::make_unique<ZTabPageRevealer>(&tabs, &second));
  tour.Start(0);
  bed.DrainPending();
  ASSERT_EQ(tabs->Selection(), 1);
  // The window rebuilds its tabs while the tour runs: the old tab set is gone.
  ZTabSet* gone = tabs;
  // Both variables are nulled before the tab set is destroyed, because the tour still reads
  // through their addresses. The tab goes with its set, so `second` would dangle too.
  tabs = nullptr;
  second = nullptr;
  ZControl::Destroy(gone);
  tour.Stop();  // the revealer's remembered tab set is no longer in the window: left alone
  EXPECT_FALSE(tour.IsRunning());
}

}  // namespace
