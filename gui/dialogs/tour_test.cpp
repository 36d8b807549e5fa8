// The tour on the headless backend: navigation over available steps, the input it
// drops, the dimming it paints, its end, the revealers it undoes and where its
// window goes.
#include "gui/dialogs/tour.h"

#include <gtest/gtest.h>

#include <functional>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/dialog_toolkit.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/scroller_container.h"
#include "gui/lists/list_item.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "gui/dialogs/tour_window.h"
#include "tests/support/gui_test_bed.h"

namespace {

// A target held through a pointer to a control pointer, as the main window holds them.
struct Held : ZTourTarget {
  // The target is read through this pointer at each query, so a test that destroys a control and
  // nulls its own variable makes the target report none instead of a dangling address.
  ZControl** control;
  explicit Held(ZControl** c) : control(c) {}
  ZControl* GetControl(ZControl*) override {
    ZControl* c = *control;
    // A control without width counts as unseen too, so a target that has no area yet does not make
    // its step available.
    return c && c->IsVisibleInTree(true) && c->placement.size.x > 0 ? c : nullptr;
  }
  ZControl* GetControlAny(ZControl*) override { return *control; }
};

// An extra area to highlight (a tab header, say).
struct Extra : ZTourTarget {
  ZRect rect;
  explicit Extra(ZRect r) : rect(r) {}
  ZRect GetExtraRect(ZControl*) override { return rect; }
};

// Notes the types of the input that gets as far as the control, so a test can tell dropped events
// from delivered ones. The event still goes on to ZControl, which keeps the normal press handling.
struct Recorder : ZControl {
  using ZControl::ZControl;
  std::vector<int32_t> types;
  int32_t OnEvent(ZInputEvent& e) override {
    // Types numbered above the wheel are left out except key down. Key() sends a press and a
    // release, and the tests expect one entry for the pair.
    if (e.type <= zinput::kMouseWheel || e.type == zinput::kKeyDown) types.push_back(e.type);
    return ZControl::OnEvent(e);
  }
};

// Keeps each value endedEvent delivers rather than the last one, so comparing the whole vector
// also catches a tour that fires twice.
struct Ended : ZEventReceiver {
  std::vector<int64_t> values;
  void On(ZEventArgs24* a) { values.push_back(a->value); }
};

struct Tour : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  ZControl *a = nullptr, *b = nullptr, *hidden = nullptr;
  std::unique_ptr<ZTour> tour;
  Ended ended;
  Tour() {
    main = bed.NewWindow("main", {100, 100}, {600, 400});
    main->SetStyle(&style);
    main->autoSize = false;
    auto* stack = new ZStackingTestLayout(main);
    // The loop runs over the addresses of a and b because the tour's targets hold pointers to
    // control pointers; the slot's address also picks the name and the colour.
    for (auto* slot : {&a, &b}) {
      auto* c = new Recorder(main, ZString(slot == &a ? "a" : "b"));
      c->minClientSize = {100, 60};
      // The painting test reads these colours back: 0xC0C0C0 must show unchanged inside a's
      // highlight, and 0x909090 must come out dimmed in b.
      c->SetColorize(slot == &a ? 0xC0C0C0 : 0x909090);
      stack->AddControlAndResetPlacement(c);
      *slot = c;
    }
    hidden = new ZControl(main, ZString("hidden"));
    hidden->minClientSize = {100, 20};
    stack->AddControlAndResetPlacement(hidden);
    // Hidden after it joined the layout, so Held::GetControl returns null for it and a step that
    // names only this control, with no revealer, is unavailable.
    hidden->SetVisible(false);
    main->SetColorize(0x404040);
    main->modeless = true;
    main->Show();
    main->ResizeTo({600, 400});
    main->RelayoutWindow();
    bed.DrainPending();
    tour = std::make_unique<ZTour>(main);
    // Only this first tour reports to `ended`. A test that replaces the tour must connect the new
    // one itself if it wants to see the end value.
    tour->endedEvent.Connect(&ended, &Ended::On);
  }
  // The tour has to go before its main window. Resetting it in the destructor body does that while
  // the window, the style and `ended`, a member declared after the tour, all still exist.
  ~Tour() override { tour.reset(); }
  // With a null target the step gets no targets at all. The tour still treats such a step as
  // available, as the step menu test shows with its last row.
  ZTourStep* Step(const char* title, ZControl** target, const char* text = "Text") {
    ZTourStep* s = tour->AddStep(ZString::FromUtf8(title), ZString(text));
    if (target) s->targets.push_back(std::make_unique<Held>(target));
    return s;
  }
  std::string Counter() {
    auto* c = dynamic_cast<ZButton*>(bed.Find("Tour/Counter"));
    // A missing counter gives an empty string, so the caller's comparison fails with a readable
    // message instead of dereferencing null.
    return c ? c->GetContentRef()->Get()->Text().ToUtf8() : "";
  }
  // A click on a button of the tour window.
  void Press(const char* button) {
    const std::string path = std::string("Tour/") + button;
    bed.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path}});
  }
  // Keys go to the main window, not to the tour window, because the tour handles them as the main
  // window's overlay.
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
  // Three steps exist, but the one on the hidden control is not counted, hence 2 as the total.
  EXPECT_EQ(Counter(), "1 / 2");
  EXPECT_FALSE(bed.Find("Tour/Back")->IsEnabled());
  Press("Back");
  EXPECT_EQ(tour->CurrentStep(), 0) << "Back on the first step stays";
  Press("Next");
  // CurrentStep() is an index into all steps while the counter numbers the available ones: index 2
  // here is shown as "2 / 2" below.
  EXPECT_EQ(tour->CurrentStep(), 2) << "the hidden step is skipped";
  EXPECT_EQ(tour->Availability(), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(Counter(), "2 / 2");
  EXPECT_FALSE(bed.Find("Tour/Skip")->IsVisible());
  EXPECT_TRUE(static_cast<ZButton*>(bed.Find("Tour/Next"))->GetContentRef()->Get()->Text() == "Done");
  EXPECT_FALSE(bed.Find("Tour/Title")->IsVisible()) << "no title line for an untitled step";
  Press("Back");
  EXPECT_EQ(tour->CurrentStep(), 0) << "and skipped going back";
  // Back on step 0, the first Next jumps to step 2 and the second goes past the last step, which
  // completes the tour with value 1.
  Press("Next");
  Press("Next");
  bed.DrainPending();
  EXPECT_FALSE(tour->IsRunning());
  EXPECT_EQ(ended.values, (std::vector<int64_t>{1}));
  // The tour window is hidden at the end but still exists while the tour does, so Find can return
  // it here.
  EXPECT_FALSE(bed.Find("Tour")->IsNativeWindowVisible());
}

TEST_F(Tour, PressesAndTheWheelOutsideTheHighlightsAreDroppedReleasesPass) {
  Step("A", &a);
  tour->Start(0);
  bed.DrainPending();
  // Exactly one highlight, the one around a, is the premise of this test: b must lie outside every
  // bright area.
  ASSERT_EQ(tour->Highlights().size(), 1u);
  auto* ra = static_cast<Recorder*>(a);
  auto* rb = static_cast<Recorder*>(b);
  bed.Inject({{zmsg::kLeftDown, "main/b"}, {zmsg::kRightDown, "main/b"}, {zmsg::kMouseWheel, "main/b"},
              {zmsg::kLeftDoubleClick, "main/b"}});
  EXPECT_TRUE(rb->types.empty()) << "presses, double clicks and the wheel outside are dropped";
  // A press inside passes; its release outside still reaches the pressed control.
  bed.Inject({{zmsg::kLeftDown, "main/a"}, {zmsg::kLeftUp, "main/b"}});
  // The release was injected over b, outside the highlight, yet a records it. Were releases
  // dropped as well, a would be left waiting for the end of its press.
  EXPECT_EQ(ra->types, (std::vector<int32_t>{zinput::kLeftDown, zinput::kLeftUp}));
  EXPECT_TRUE(rb->types.empty());
}

TEST_F(Tour, KeysAreSwallowedButEscLeftAndRight) {
  Step("A", &a);
  Step("B", &b);
  tour->Start(0);
  bed.DrainPending();
  main->SetFocus();
  a->flags.tabStop = true;
  // The recorder takes the focus so that it is where keys would arrive if the tour let them
  // through; otherwise an empty list would prove nothing.
  a->SetFocus();
  auto* ra = static_cast<Recorder*>(a);
  ra->types.clear();
  Key('X');
  Key(13);
  EXPECT_TRUE(ra->types.empty()) << "the focused control saw no key";
  // Virtual key codes: 39 is Right, 37 is Left, 27 is Esc, and 13 above is Enter.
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
  // The extra rectangle begins 3 pixels past the page's bottom edge, so two rows lie free between
  // them. The tour has to close that gap before the frames can join.
  s->revealers.push_back(std::make_unique<Extra>(ZRect{10, page.bottom + 3, 60, page.bottom + 14}));
  tour->Start(0);
  bed.DrainPending();
  // Pixels are read from the backend's screen, so the window must have painted its dimming before
  // the checks.
  main->UpdateWindowNow();
  bed.DrainPending();
  const auto& h = tour->Highlights();
  ASSERT_EQ(h.size(), 2u);
  // With a page bottom of 59 the rectangle starts at 62, is stretched up to 60, the row next to
  // the page, and the 4 pixel margin then moves its top to 56.
  EXPECT_EQ(h[1].top, page.bottom + 1 - 4) << "the header was stretched to the page before the margins";
  const ZBitmap& screen = bed.backend->Screen(bed.H(main));
  // The top byte of the pixel word is masked off, so only the colour channels are compared.
  auto pixel = [&](int32_t x, int32_t y) { return screen.PixelWord(x, y) & 0xFFFFFF; };
  const uint32_t bDimmed = pixel(300, 100);  // b, far from every highlight
  // Black at alpha 0xB4 (180) leaves 75/255 of the colour: 0x90 is 144, 144 * 75 / 255 is 42, and
  // 2 is added for rounding, so the red channel must be below 44.
  EXPECT_LT((bDimmed >> 16) & 0xFF, 0x90 * (255 - 0xB4) / 255 + 2) << std::hex << bDimmed;
  EXPECT_EQ(pixel(50, 30), 0xC0C0C0u) << "inside the page: bright";
  const uint32_t frame = style.drawerStyle.colours[2].value & 0xFFFFFF;
  EXPECT_EQ(pixel(h[0].left + 20, h[0].top), frame) << "the page's top edge is framed";
  // Column 30 lies within both highlights, which overlap here because of their margins. An edge of
  // either drawn at this place would cut the joined shape in two.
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
  // The window is hidden through the window system while the tour runs; one tick of its timer must
  // be enough to notice. The drain below is needed because endedEvent is posted.
  bed.ws->HideNativeWindow(main);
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
  b->SetCollapsed(collapse);
  ASSERT_TRUE(b->IsCollapsed());
  Step("A", &a);
  ZTourStep* s = Step("B", &b);
  s->revealers.push_back(std::make_unique<ZCollapsedRevealer>(&b));
  tour->Start(0);
  bed.DrainPending();
  // Starting on step A must leave b alone: a revealer acts only when its own step is shown.
  EXPECT_TRUE(b->IsCollapsed());
  Press("Next");
  EXPECT_FALSE(b->IsCollapsed()) << "revealed for its step";
  Press("Back");
  // The revealer's key is the address of b. Step A has no revealer with that key, so moving there
  // collapses b at once, without waiting for the tour to stop.
  EXPECT_TRUE(b->IsCollapsed()) << "a keyed revealer is undone once no step names it";
  Press("Next");
  EXPECT_FALSE(b->IsCollapsed());
  Key(27);  // the last step shows no Skip
  EXPECT_TRUE(b->IsCollapsed()) << "and at the end";
}

TEST_F(Tour, PlacementFallsBackBelowAboveRightLeftThenCentres) {
  // The main window fills the work area (1920 x 1040) at the screen's origin.
  main->SetRect({0, 0, 1919, 1039});
  main->RelayoutWindow();
  bed.DrainPending();
  struct Case {
    const char* name;
    ZRect target;  // window coordinates
    char side;     // b below, a above, r right, l left, c centred on it, i inside
  };
  // In the second case the target ends at 1030, so a window 8 pixels below it would start at 1038
  // or later with the last row at 1039; it has to go above.
  const Case cases[] = {{"room below", {800, 100, 1000, 200}, 'b'},
                        {"at the bottom", {800, 900, 1000, 1030}, 'a'},
                        {"full height on the left", {10, 0, 200, 1039}, 'r'},
                        {"full height on the right", {1700, 0, 1910, 1039}, 'l'},
                        {"everything but a frame", {0, 0, 1919, 1039}, 'i'}};
  for (const Case& c : cases) {
    // The new tour is constructed before the assignment destroys the old one, so two exist for a
    // moment. The Stop at the end of each pass ensures that the old one is no longer running then.
    tour = std::make_unique<ZTour>(main);
    ZTourStep* s = tour->AddStep(ZString("T"), ZString("Text"));
    s->targets.push_back(std::make_unique<Held>(&a));
    a->placement.position = {c.target.left, c.target.top};
    a->placement.origin = {c.target.left, c.target.top};
    a->placement.size = {c.target.right - c.target.left + 1, c.target.bottom - c.target.top + 1};
    // The placement is written by hand and must agree in all its fields. The visible rectangle is
    // in the control's own coordinates, so it starts at 0. A layout pass in between would
    // overwrite these values.
    a->placement.visibleRect = {0, 0, a->placement.size.x - 1, a->placement.size.y - 1};
    tour->Start(0);
    bed.DrainPending();
    tour->Update();
    ASSERT_FALSE(tour->Highlights().empty()) << c.name;
    const ZRect h = tour->Highlights()[0];
    const ZRect w = ZTopLevel::GetRect(tour->TourWindow());
    switch (c.side) {
      case 'b': EXPECT_EQ(w.top, h.bottom + 8) << c.name; break;
      // The extra 1 comes from the inclusive edges: a window of height H whose top is at h.top - 8
      // - H has its last row at h.top - 9. The case on the left follows the same sum.
      case 'a': EXPECT_EQ(w.bottom, h.top - 8 - 1) << c.name; break;
      case 'r': EXPECT_EQ(w.left, h.right + 8) << c.name; break;
      case 'l': EXPECT_EQ(w.right, h.left - 8 - 1) << c.name; break;
      case 'i': EXPECT_EQ(w.top, h.top + 8) << c.name; break;
    }
    tour->Stop();
  }
}

TEST_F(Tour, PinKeepsTheBottomEdgeWhenTheTextGrows) {
  // The flag is static and shared by every tour of the process, so it has to be reset before the
  // test ends, or later tests would place their windows as pinned.
  ZTour::pinned = true;
  Step("A", &a, "Short.");
  Step("B", &b, "A much longer text that needs several lines in the tour window, so that the window grows taller "
                "than it was for the step before, while Next stays where it was under the mouse.");
  tour->Start(0);
  bed.DrainPending();
  tour->Update();
  const ZRect first = ZTopLevel::GetRect(tour->TourWindow());
  Press("Next");
  // The longer text changes the window's height only once it is laid out; Update then places the
  // window with the new size.
  tour->TourWindow()->RelayoutWindow();
  tour->Update();
  const ZRect second = ZTopLevel::GetRect(tour->TourWindow());
  ZTour::pinned = false;
  EXPECT_GT(second.bottom - second.top, first.bottom - first.top);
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
  // Three ticks give the tour three chances to move the window back to its computed place, so a
  // drag that is not recognised would show here.
  bed.RunFor(3 * ZTour::kTickMs);
  const ZRect dragged = ZTopLevel::GetRect(tour->TourWindow());
  EXPECT_EQ(dragged.left, placed.left + 150);
  EXPECT_EQ(dragged.top, placed.top + 90);
  Press("Next");
  tour->Update();
  const ZRect next = ZTopLevel::GetRect(tour->TourWindow());
  // One changed coordinate is enough, since the new place may share its left or its top with the
  // dragged one.
  EXPECT_FALSE(next.left == dragged.left && next.top == dragged.top) << "unpinned, the next step places it again";
}

ZBitmap Painted(const ZContentRef& content) {
  ZFlatTestStyle style;
  ZBitmap b;
  b.SetSize(160, 24);
  // The bitmap is filled first so that pixels the content leaves untouched have the same known
  // value in both pictures that are compared.
  b.Fill(ZColor(0xFFFFFFFFu));
  ZDrawerToZBitmap d(b, ZStyleContext{style.GetDrawerStyle(), nullptr, 1});
  PaintContent(content, d, {0, 0, 159, 23});
  return b;
}

bool SamePixels(const ZBitmap& a, const ZBitmap& b) {
  // Only the size of `a` is walked, so `b` must be at least as large. Both come from Painted and
  // measure 160 x 24.
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.ColorAt(x, y) != b.ColorAt(x, y)) return false;
  return true;
}

// The step menu: the toolkit's popup menu, chosen from by clicks on its rows.
TEST_F(Tour, TheStepMenuListsTheAvailableStepsNumberedWithRepeatsCountedAndJumps) {
  Step("Folders", &a);
  Step("Gone", &hidden);
  Step("", &b);
  Step("Fold\xC3\xA9rs", &b);  // the same title once accents are folded
  Step("", nullptr);
  tour->Start(0);
  bed.DrainPending();
  struct Row {
    int64_t value;
    int32_t check;
    bool box;
    bool operator==(const Row&) const = default;
  };
  auto menu = [&] {
    tour->ShowStepMenu();
    bed.DrainPending();
    auto* m = dynamic_cast<ZPopupMenu*>(tour->TourWindow()->StepMenu());
    EXPECT_NE(m, nullptr);
    // The lambda returns a value, so it cannot use ASSERT_NE, which needs a void function. Callers
    // repeat the check with ASSERT_NE before they use the menu.
    return m;
  };
  auto rows = [](ZPopupMenu* m) {
    std::vector<Row> out;
    for (int32_t i = 0; i < m->GetCount(); ++i) out.push_back({m->Item(i)->UserValue(), m->Item(i)->GetCheck(), m->Item(i)->GetHasCheckBox()});
    return out;
  };
  // A row's text as the pixels of a menu row made from it.
  auto showsText = [&](ZPopupMenu* m, int32_t row, const char* text) {
    ZListItem expected(ZString::FromUtf8(text), -1, 0);
    return SamePixels(Painted(*m->Item(row)->GetContentRef()), Painted(*expected.GetContentRef()));
  };
  auto click = [&](ZPopupMenu* m, int32_t row) {
    const ZRect r = m->GetItemRect(row);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    bed.backend->InjectMouse(bed.H(m), zmsg::kLeftDown, x, y, zinput::kLeftButton);
    bed.backend->InjectMouse(bed.H(m), zmsg::kLeftUp, x, y, 0);
    bed.DrainPending();
  };
  // By the keyboard: from the highlighted row up or down to the row, then Enter.
  auto choose = [&](ZPopupMenu* m, int32_t row) {
    auto key = [&](int32_t code) {
      bed.backend->InjectKey(bed.H(m), zmsg::kKeyDown, code);
      bed.backend->InjectKey(bed.H(m), zmsg::kKeyUp, code);
      bed.DrainPending();
    };
    // 40 is Down and 38 is Up. The guard ends the loop after ten keys if the selection never
    // reaches the row; Enter then chooses another row or none, and the caller's step check fails.
    for (int32_t guard = 0; m->Selected() != row && guard < 10; ++guard) key(m->Selected() < row ? 40 : 38);
    key(13);
  };
  ZPopupMenu* m = menu();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->ShowsChecks());
  // A row's value is the step's index, so 1, the unavailable step, is missing. Only the current
  // step's row has a check box, and it is checked.
  EXPECT_EQ(rows(m), (std::vector<Row>{{0, 1, true}, {2, 0, false}, {3, 0, false}, {4, 0, false}}));
  // The numbers count the rows, not the step indices: index 3 is shown as 3 only because index 1
  // dropped out. Untitled steps are called "Step", and a repeated title gets its count but keeps
  // its own accents.
  const char* texts[] = {"1. Folders", "2. Step", "3. Fold\xC3\xA9rs (2)", "4. Step (2)"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(showsText(m, i, texts[i])) << texts[i];
  // A counter-check: it proves that the pixel comparison can tell two texts apart, without which
  // the four matches above would mean little.
  EXPECT_FALSE(showsText(m, 0, "1. Step"));
  // Row 2 carries the value 3, so the click must lead to step 3 and not to step 2.
  click(m, 2);
  EXPECT_EQ(tour->CurrentStep(), 3);
  m = menu();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(rows(m), (std::vector<Row>{{0, 0, false}, {2, 0, false}, {3, 1, true}, {4, 0, false}}))
      << "the mark follows the current step";
  choose(m, 0);
  EXPECT_EQ(tour->CurrentStep(), 0) << "going back past the unavailable step";
  m = menu();
  ASSERT_NE(m, nullptr);
  choose(m, 0);
  EXPECT_EQ(tour->CurrentStep(), 0) << "the current step chosen again changes nothing";
  EXPECT_TRUE(tour->IsRunning());
}

// A tab set over two pages in a window of its own.
struct TabTour : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* w = nullptr;
  ZTabSet* tabs = nullptr;
  ZTabSetTab* second = nullptr;
  ZControl* pages[2] = {};
  TabTour() {
    w = bed.NewWindow("w", {100, 100}, {400, 300});
    w->SetStyle(&style);
    style.metrics[12] = style.metrics[13] = 4;
    auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
    tabs = new ZTabSet(w, "tabs", true);
    tabs->minClientSize = {10, 20};
    column->AddControlAndResetPlacement(tabs);
    for (int i = 0; i < 2; ++i) {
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
  s->revealers.push_back(std::make_unique<ZTabPageRevealer>(&tabs, &second));
  // Held::GetControl returns null for the hidden page, so availability here depends on the
  // revealer being able to show the control that GetControlAny names.
  EXPECT_TRUE(tour.IsStepAvailable(0)) << "a hidden page its revealer can show";
  tour.Start(0);
  bed.DrainPending();
  EXPECT_EQ(tabs->Selection(), 1);
  ASSERT_TRUE(pages[1]->IsVisible());
  tour.Update();
  const ZRect header = GetTabRectInWindow(tabs, second);
  // A rectangle whose right edge is less than its left is empty, which is what GetTabRectInWindow
  // returns for a tab it cannot locate.
  ASSERT_FALSE(header.right < header.left);
  ASSERT_EQ(tour.Highlights().size(), 2u);
  const ZRect page = tour.Highlights()[0], joined = tour.Highlights()[1];
  EXPECT_LE(joined.top, header.top);
  // The same 4 stands on both sides, so the check is that the header's highlight ends no higher
  // than the page's begins.
  EXPECT_GE(joined.bottom + 4, page.top + 4) << "the header reaches down to the page";
  tour.Stop();
  EXPECT_EQ(tabs->Selection(), 0) << "the tab selected before";

  // Selecting an already selected tab remembers nothing; a second Reveal keeps the first tab.
  ZTabPageRevealer revealer(&tabs, &second);
  tabs->SetSelection(ZIntSource::Value(1), false);
  EXPECT_FALSE(revealer.Reveal(w));
  // Reveal changed no selection and so remembered no tab set; Restore has nothing to go back to,
  // and the tab selected by the test stays.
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
  // Both variables are nulled before the destruction because the revealer reads the tab set and
  // tab through them. What it remembered is a separate raw pointer that still holds the old
  // address when Stop runs.
  tabs = nullptr;
  second = nullptr;
  ZControl::Destroy(gone);
  tour.Stop();  // the revealer's remembered tab set is no longer in the window: left alone
  EXPECT_FALSE(tour.IsRunning());
}

// A scroller whose panel holds a target far below its first page.
struct ScrollTour : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* w = nullptr;
  ZScrollerContainer* scroller = nullptr;
  ZControl* target = nullptr;
  ScrollTour() {
    w = bed.NewWindow("w", {100, 100}, {400, 300});
    w->SetStyle(&style);
    scroller = new ZScrollerContainer(w, "s", ZScrollerContainer::kVertical, 3);
    scroller->autoSize = false;
    scroller->placement.size = {200, 150};
    scroller->VerticalBar()->minClientSize = {12, 12};
    auto* column = new ZControl(scroller->Panel(), ZString("column"));
    column->layoutRatio = {100, 100};
    scroller->Panel()->SetClientControl(column);
    auto* stack = new ZStackingTestLayout(column);
    auto* filler = new ZControl(column, ZString("filler"));
    // The filler pushes the target 400 pixels down in a scroller only 150 high, so the target
    // cannot be seen before something scrolls.
    filler->minClientSize = {100, 400};
    stack->AddControlAndResetPlacement(filler);
    target = new ZControl(column, ZString("target"));
    target->minClientSize = {100, 40};
    stack->AddControlAndResetPlacement(target);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The scroll bars ask the style when their window goes: they go while it lives.
  ~ScrollTour() override {
    // A test that has destroyed the scroller itself must null the pointer, or it would be
    // destroyed a second time here.
    if (scroller) ZControl::Destroy(scroller);
    bed.DrainPending();
  }
};

TEST_F(ScrollTour, TheTargetIsScrolledIntoViewAndThePositionComesBackWhenTheTourEnds) {
  ZScrollBar* bar = scroller->VerticalBar();
  ASSERT_GT(bar->Maximum(), 400);
  // A start position other than 0 lets the last check tell a restored position from a plain reset
  // to the top.
  bar->SetPosition(30, true);
  bed.DrainPending();
  ZTour tour(w);
  tour.AddStep(ZString("Target"), ZString("x"))->targets.push_back(std::make_unique<Held>(&target));
  tour.AddStep(ZString("None"), ZString("y"));
  tour.Start(0);
  bed.DrainPending();
  tour.Update();
  // The target covers rows 400 to 439, so a view of at most 150 rows must start at 290 or later to
  // show all of it; 250 leaves some slack.
  EXPECT_GT(bar->Position(), 250) << "scrolled down to the target";
  const ZRect viewport = scroller->Panel()->placement.visibleRect;
  EXPECT_GE(target->placement.origin.y, scroller->Panel()->placement.origin.y + viewport.top);
  // The target is 40 high, so its last row is its origin plus 39, and that row too must lie within
  // the panel's visible part.
  EXPECT_LE(target->placement.origin.y + 39, scroller->Panel()->placement.origin.y + viewport.bottom);
  ASSERT_EQ(tour.Highlights().size(), 1u);
  tour.OnNext();
  // The first OnNext goes to the step without targets, the second past the end, which stops the
  // tour and restores the scroll position.
  tour.OnNext();
  bed.DrainPending();
  EXPECT_FALSE(tour.IsRunning());
  EXPECT_EQ(bar->Position(), 30) << "the user's position, not the top";
}

TEST_F(ScrollTour, ARememberedScrollerThatLeftTheWindowIsNotTouched) {
  ZTour tour(w);
  tour.AddStep(ZString("Target"), ZString("x"))->targets.push_back(std::make_unique<Held>(&target));
  tour.Start(0);
  bed.DrainPending();
  // A position above 0 shows that the tour really scrolled this container and so holds a
  // remembered entry for it when it is destroyed.
  EXPECT_GT(scroller->VerticalBar()->Position(), 0);
  ZControl::Destroy(scroller);
  scroller = nullptr;
  target = nullptr;
  bed.DrainPending();
  tour.Stop();  // under ASan a use of the destroyed scroller would show here
  EXPECT_FALSE(tour.IsRunning());
}

}  // namespace
