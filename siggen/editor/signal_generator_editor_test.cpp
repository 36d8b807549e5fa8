// The signal generator editor and its panel on the headless backend, by injected
// input: the mode controls, the shape buttons, the shape menu and the viewer's reset,
// the harmonics grid, the state, the tool windows' buttons, and the definition key.
#include "siggen/editor/signal_generator_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "envelope/editor/envelope_editor.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/dialogs/documentation.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/value_controls.h"
#include "gui/controls/zoomer.h"
#include "gui/factory/definition.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_item.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "siggen/editor/advanced_window.h"
#include "siggen/editor/custom_shape_window.h"
#include "siggen/editor/shape_viewer.h"
#include "siggen/editor/step_sequencer_window.h"
#include "gui/window/gui_settings.h"

namespace {

// Drives a signal generator editor through injected mouse input and checks the panels, settings
// and events that result. Editor is the fixture: its constructor puts one editor in a window,
// counts the editor's change events and drains pending messages, so a test starts from a laid-out
// window. A setting is first written to pendingShape and reaches activeShape on a commit, so many
// tests write the pending value, click, and read the active one. The helpers turn ids into paths,
// step past the input pause, inject and drain. HarmonicsGraphs extends the fixture with graph
// coordinates. The closing test compares rendered editors with stored pictures instead.
struct Editor {
  ZDialogControlsScope controls;
  // Declared before bed, so it is destroyed after it: members go in reverse order, and the windows
  // that hold a pointer to this style must not outlive it.
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* owner = nullptr;
  ZSignalGeneratorEditor* editor = nullptr;
  int32_t changes = 0;
  struct Counter : ZEventReceiver {
    // Must point at a counter before the event is connected, since OnChange dereferences it
    // without a check.
    int32_t* n = nullptr;
    void OnChange(ZEventArgs24*) { ++*n; }
  } counter;

  Editor() {
    RegisterShapeMixText();
    owner = bed.NewWindow("owner", {20, 20}, {900, 600});
    owner->SetStyle(&style);
    owner->modeless = true;
    editor = new ZSignalGeneratorEditor(owner, ZString("Osc"));
    owner->SetClientControl(editor);
    counter.n = &changes;
    editor->changeEvent.Connect(&counter, &Counter::OnChange);
    // Showing, laying out and draining come last, after the editor is in place, because the tests
    // read placements and aim clicks at control centres.
    owner->Show();
    owner->RelayoutWindow();
    bed.DrainPending();
  }
  // Goes through the editor on every call, so it must not be used once a test has destroyed the
  // editor and cleared the pointer.
  ZSignalGenerator& G() { return *editor->generator; }
  // Builds the id path that the test bed resolves: "ModeShape" becomes "owner/Osc/ModeShape". An
  // editor made by Another lives under "other" and cannot be reached this way.
  std::string Path(const std::string& id) const { return "owner/Osc/" + id; }
  // A person clicks later than the pause after a window was shown or hidden.
  void Wait() {
    // Moves the test clock one tick past the end of the pause. With pauseEnd at 500 and the time
    // at 300 it advances by 201, to 501. Outside a pause the clock stays put.
    if (bed.windows->IsInputPaused(ZNowMs())) bed.clock.Advance(bed.windows->pauseEnd - ZNowMs() + 1);
  }
  void Click(const std::string& id) {
    Wait();
    // A failed ASSERT returns from this helper only; the calling test goes on, so tests check a
    // pointer themselves before they use what a click should have created.
    ASSERT_TRUE(bed.Click(Path(id)));
  }
  // A second editor in another window of the same test bed.
  ZSignalGeneratorEditor* Another() {
    // The new editor has its own generator with default settings, which makes it a clean target
    // for LoadState. It is not connected to counter, so its changes do not show up in changes.
    auto* w = bed.NewWindow("other", {40, 40}, {900, 600});
    w->SetStyle(&style);
    w->modeless = true;
    auto* other = new ZSignalGeneratorEditor(w, ZString("Osc"));
    w->SetClientControl(other);
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    return other;
  }
  void RightClick(const std::string& id, uint8_t modifiers) {
    // The press carries the right button flag together with the modifiers, the release the
    // modifiers alone. The OR promotes to int, hence the cast back to a byte. Unlike Click, this
    // does not call Wait.
    bed.Inject({{zmsg::kRightDown, Path(id), {}, uint8_t(modifiers | zinput::kRightButton)},
                {zmsg::kRightUp, Path(id), {}, modifiers}});
  }
  // For controls whose id path the mode button "ModeHarmonics" shadows.
  void ClickControl(ZControl* c) {
    ASSERT_NE(c, nullptr);
    Wait();
    // Aims by the control's current placement, so a panel that has just been shown must be laid
    // out before this is called.
    const ZPoint at = ZGuiTestBed::CenterOf(c);
    bed.backend->InjectMouse(bed.H(c->Window()), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    bed.backend->InjectMouse(bed.H(c->Window()), zmsg::kLeftUp, at.x, at.y, 0);
    bed.DrainPending();
  }
  ZPopupMenu* OpenMenu() {
    // Picks the first popup menu with the id "Menu" that is open. A closed one still in the window
    // list is skipped, so nullptr means that no such menu is showing.
    for (ZControl* w : bed.windows->WindowList())
      if (auto* m = dynamic_cast<ZPopupMenu*>(w); m && m->Id().ToUtf8() == "Menu" && m->isOpen) return m;
    return nullptr;
  }
};

std::vector<std::string> GridLabels(ZGraphGrid& grid) {
  std::vector<std::string> out;
  // Held for the whole walk, because the loop reads the grid's own line objects and not a copy.
  ZLockGuard guard(grid.Lock());
  for (ZGraphGridLine* line : grid.Lines()) {
    const ZContent* c = line->label.Get();
    out.push_back((c ? c->Text().ToUtf8() : std::string()) + "@" + std::to_string(line->position));
  }
  return out;
}

TEST(SignalGeneratorEditor, EachModeShowsItsPanelAndEveryClickCommitsRendersAndFiresOnce) {
  Editor e;
  EXPECT_TRUE(e.editor->normalPanel->IsVisibleInTree(false));
  EXPECT_FALSE(e.editor->harmonicsPanel->IsVisibleInTree(false));
  EXPECT_TRUE(e.editor->normalButton->IsSwitched());
  EXPECT_TRUE(e.editor->convertButton->IsEnabled());

  e.G().pendingShape.position = 13;  // pending only: the mode click commits it
  // Reset just before the click, so the count below covers that click alone.
  e.changes = 0;
  e.Click("ModeHarmonics");
  EXPECT_EQ(e.G().mode, ZSignalGenerator::kHarmonicsMode);
  EXPECT_EQ(e.G().activeShape.position, 13);
  EXPECT_FALSE(e.editor->normalPanel->IsVisibleInTree(false));
  EXPECT_TRUE(e.editor->harmonicsPanel->IsVisibleInTree(false));
  EXPECT_FALSE(e.editor->normalButton->IsSwitched());
  EXPECT_TRUE(e.editor->harmonicsButton->IsSwitched());
  // Conversion is offered in shape mode only; it is the step that leads from there to harmonics
  // mode.
  EXPECT_FALSE(e.editor->convertButton->IsEnabled());
  EXPECT_EQ(e.changes, 1);

  // Returns to shape mode before the counter is cleared, so that the next click lands on a button
  // that is already switched on.
  e.Click("ModeShape");
  e.changes = 0;
  e.G().pendingShape.smoothness = 0.5;
  e.Click("ModeShape");  // already Normal: still one commit and one change
  EXPECT_EQ(e.G().activeShape.smoothness, 0.5);
  EXPECT_EQ(e.changes, 1);
  EXPECT_TRUE(e.editor->normalPanel->IsVisibleInTree(false));
}

TEST(SignalGeneratorEditor, ConvertSwitchesToHarmonicsAndSizesStayAcrossModes) {
  Editor e;
  const ZPoint before = e.editor->placement.size;
  e.Click("ConvertToHarmonics");
  EXPECT_EQ(e.G().mode, ZSignalGenerator::kHarmonicsMode);
  EXPECT_EQ(e.G().harmonicCount, 256);
  EXPECT_FALSE(e.editor->convertButton->IsEnabled());
  // Without a forced layout the size comparison would prove nothing: the placement could be
  // unchanged merely because no layout had run since the switch.
  e.owner->RelayoutWindow();
  EXPECT_EQ(e.editor->placement.size.x, before.x);
  EXPECT_EQ(e.editor->placement.size.y, before.y);
}

// Counts the calls of the events it is connected to, keeping the last sender and index.
struct Heard : ZEventReceiver {
  int32_t count = 0;
  void* sender = nullptr;
  // Starts at -1 so that an event for index 0 can be told from no event at all.
  int64_t index = -1;
  // Leaves index alone: this handler takes the sender only. The two below also read value2, where
  // the per-harmonic events carry the index.
  void On24(ZEventArgs24* a) { ++count, sender = a->sender; }
  void On32(ZEventArgs32* a) { ++count, sender = a->sender, index = a->value2; }
  void On32B(ZEventArgs32B* a) { ++count, sender = a->sender, index = a->value2; }
};

// Runs the four buttons against one editor. Each must write its position to the pending shape,
// commit it, and raise one change and one shape position event.
TEST(SignalGeneratorEditor, ShapeButtonsSetTheirExactPositions) {
  const struct {
    const char* id;
    double position;
  } cases[] = {{"sin", 5}, {"tri", 1}, {"rect", 11}, {"saw", 13}};
  Editor e;
  for (const auto& c : cases) {
    // 7.37 is none of the four targets, so a button that does nothing, or leaves the previous
    // case's value, fails the check.
    e.G().pendingShape.position = 7.37;
    e.changes = 0;
    // Created anew in each pass, so its count starts from zero for every button.
    Heard shapePosition;
    e.G().shapePositionEvent.Connect(&shapePosition, &Heard::On24);
    e.Click(c.id);
    EXPECT_EQ(e.G().pendingShape.position, c.position) << c.id;
    EXPECT_EQ(e.G().activeShape.position, c.position) << c.id;
    EXPECT_EQ(e.changes, 1) << c.id;
    EXPECT_EQ(shapePosition.count, 1) << c.id;
  }
  // The knob reads the same storage.
  EXPECT_EQ(e.editor->shapeValue.FormatValue().ToUtf8(), FormatShapeMixText(13).ToUtf8());
}

// A wheel notch over a control, as a person turns it.
void TurnByWheel(Editor& e, ZControl* c) {
  ASSERT_NE(c, nullptr);
  e.Wait();
  const ZPoint at = ZGuiTestBed::CenterOf(c);
  // The move comes first because the wheel message below is given only a delta and no point; the
  // control under the pointer is the one that should receive it.
  e.bed.backend->InjectMouse(e.bed.H(c->Window()), zmsg::kMouseMove, at.x, at.y, 0);
  e.bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, e.bed.H(c->Window()), 0, 120));
  e.bed.DrainPending();
}

// Each knob's and the viewer's edits reach the generator's event of their setting.
TEST(SignalGeneratorEditor, EachKnobAndTheViewerRaiseTheGeneratorsEventOfTheirSetting) {
  Editor e;
  ZSignalGenerator& g = e.G();
  // Pairs each control with the one event its edit should raise. Each pair is tested in both
  // directions: its own event fires once and the other four stay silent.
  const struct {
    const char* what;
    ZControl* control;
    ZEvent24* event;
  } cases[] = {{"Shape", e.editor->shapeKnob, &g.shapePositionEvent},
               {"Custom", e.editor->customKnob, &g.envelopeDepthEvent},
               {"Step", e.editor->stepKnob, &g.stepDepthEvent},
               {"Smooth", e.editor->smoothKnob, &g.smoothnessEvent},
               {"Viewer", e.editor->viewer, &g.phaseEvent}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Heard heard;
    ZEvent24* all[] = {&g.shapePositionEvent, &g.envelopeDepthEvent, &g.stepDepthEvent, &g.smoothnessEvent,
                       &g.phaseEvent};
    // One listener shared by the four remaining events; a single stray call on any of them makes
    // its count nonzero.
    Heard others;
    c.event->Connect(&heard, &Heard::On24);
    for (ZEvent24* ev : all)
      if (ev != c.event) ev->Connect(&others, &Heard::On24);
    TurnByWheel(e, c.control);
    EXPECT_EQ(heard.count, 1);
    // The sender is the control that was turned, not the generator or the editor. A choice from
    // the shape menu differs: there the editor is the sender.
    EXPECT_EQ(heard.sender, c.control);
    EXPECT_EQ(others.count, 0);
  }
}

// Changes made outside the panel (the tool windows' envelopes, the step sequencer)
// refresh it: it shows the mode the generator is in now.
// The envelopes' posted changes and the generator's step notifications refresh the
// panel (seen by its mode controls catching up with the generator's mode); an
// envelope's immediate change and the per-setting events a control raises do not.
TEST(SignalGeneratorEditor, EnvelopeAndStepNotificationsRefreshThePanel) {
  Editor e;
  ZSignalGenerator& g = e.G();
  // The lambdas capture e and g by reference and run inside this test, so both outlive them.
  // Posted events pass through the main queue; the others are executed on the spot.
  const struct {
    const char* what;
    bool refreshes;
    std::function<void()> raise;
  } cases[] = {
      {"custom shape", true, [&] { ZEventArgs24 a{nullptr, &g.shape.customShape, 0}; g.shape.customShape.posted.Post(&g_mainEventQueue, a); }},
      {"transform", true, [&] { ZEventArgs24 a{nullptr, &g.shape.transform, 0}; g.shape.transform.posted.Post(&g_mainEventQueue, a); }},
      {"amplitude transform", true,
       [&] { ZEventArgs24 a{nullptr, &g.shape.amplitudeTransform, 0}; g.shape.amplitudeTransform.posted.Post(&g_mainEventQueue, a); }},
      {"step value", true, [&] { ZEventArgs32 a{nullptr, &g, 0, 2}; g.stepValueEvent.ExecuteImmediately(&a); }},
      {"step shape", true, [&] { ZEventArgs32 a{nullptr, &g, 0, 3}; g.stepShapeEvent.ExecuteImmediately(&a); }},
      {"custom shape, immediate", false,
       [&] { ZEventArgs24 a{nullptr, &g.shape.customShape, 0}; g.shape.customShape.immediate.ExecuteImmediately(&a); }},
      {"shape position", false, [&] { ZEventArgs24 a{nullptr, e.editor, 0}; g.shapePositionEvent.ExecuteImmediately(&a); }},
      {"harmonic level", false, [&] { ZEventArgs32 a{nullptr, &g, 0, 1}; g.harmonicLevelEvent.ExecuteImmediately(&a); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reads the mode from what the panel displays and not from the generator, since the two are
    // about to be set apart on purpose.
    const int32_t shown = e.editor->normalPanel->IsVisible() ? ZSignalGenerator::kShapeMode
                                                             : ZSignalGenerator::kHarmonicsMode;
    const int32_t other = shown == ZSignalGenerator::kShapeMode ? ZSignalGenerator::kHarmonicsMode
                                                                : ZSignalGenerator::kShapeMode;
    // A direct write raises no event, so the panel stays stale until the raised notification makes
    // it catch up, or does not.
    g.mode = other;
    c.raise();
    // Posted changes are handled only when the queue is drained; checking earlier would see the
    // old panel even for the refreshing cases.
    e.bed.DrainPending();
    const int32_t expected = c.refreshes ? other : shown;
    EXPECT_EQ(e.editor->harmonicsPanel->IsVisible(), expected == ZSignalGenerator::kHarmonicsMode);
    EXPECT_EQ(e.editor->normalPanel->IsVisible(), expected == ZSignalGenerator::kShapeMode);
    // Brings the generator back in line with the panel for the next case. The five refreshing
    // cases alternate harmonics, shape, harmonics, shape, harmonics; the last three then start
    // with harmonics shown, and must keep it although the mode was set to shape.
    g.mode = expected;
  }
}

TEST(SignalGeneratorEditor, ADragOnTheShapeKnobCommitsTheShapeAtEachStep) {
  Editor e;
  // Sets both copies by hand, so no commit runs and no event is raised; changes is still zero when
  // the drag begins.
  e.G().pendingShape.position = e.G().activeShape.position = 5;
  const std::string knob = e.Path("ModeNormal/Trackers/Shape/Shape");
  // A point near the left edge at half height, measured from the knob's corner and not its centre,
  // which is why fromCorner is set on the three records below. The move goes 10 up from it.
  const ZPoint dial{4, e.editor->shapeKnob->placement.size.y / 2};
  ZInputRecord press{zmsg::kLeftDown, knob, dial, zinput::kLeftButton};
  ZInputRecord up{zmsg::kMouseMove, knob, {dial.x, dial.y - 10}, zinput::kLeftButton};
  ZInputRecord release{zmsg::kLeftUp, knob, {dial.x, dial.y - 10}, 0};
  press.fromCorner = up.fromCorner = release.fromCorner = true;
  e.Wait();
  e.bed.Inject({press, up});
  // Kept to show that the second step adds to the first and does not start over from 5.
  const double raised = e.G().pendingShape.position;
  EXPECT_GT(raised, 5);
  EXPECT_EQ(e.G().activeShape.position, raised);
  EXPECT_EQ(e.changes, 1);
  // Reuses the same move record: as the pointer is back at the press point, it again means 10 up
  // and not zero movement.
  e.bed.Inject({up, release});  // the pointer went back to the press: a second step up
  EXPECT_GT(e.G().pendingShape.position, raised);
  EXPECT_EQ(e.G().activeShape.position, e.G().pendingShape.position);
  EXPECT_EQ(e.changes, 2);
}

TEST(SignalGeneratorEditor, CtrlRightClickResetsThePhaseWithoutAMenu) {
  Editor e;
  // Only the pending phase is set. The reset must zero it and commit, which the event count and
  // both copies confirm.
  e.G().pendingShape.phase = 0.4;
  Heard phase;
  e.G().phaseEvent.Connect(&phase, &Heard::On24);
  e.RightClick("ModeNormal/Viewer", zinput::kCtrl);
  EXPECT_EQ(phase.count, 1);
  EXPECT_EQ(e.G().pendingShape.phase, 0);
  EXPECT_EQ(e.G().activeShape.phase, 0);
  EXPECT_EQ(e.OpenMenu(), nullptr);
}

TEST(SignalGeneratorEditor, TheShapeMenuListsSixteenShapesInFourColumnsWithThumbnailsDrawnOnce) {
  Editor e;
  // The same click without Ctrl opens the menu, where the Ctrl variant resets the phase.
  e.RightClick("ModeNormal/Viewer", 0);
  ZPopupMenu* menu = e.OpenMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetCount(), 16);
  EXPECT_EQ(menu->columnCount, 4);
  EXPECT_EQ(menu->Item(0)->GetContent().Get()->Text().ToUtf8(), "Exponential");
  EXPECT_EQ(menu->Item(15)->GetContent().Get()->Text().ToUtf8(), "Mess");
  const ZBitmap* thumbnail = e.editor->shapeThumbnailCache[5];
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->Width() % 2, 1);
  EXPECT_EQ(thumbnail->Height() % 2, 1);
  // The entry must show the cached bitmap itself, compared by address, and not a second drawing of
  // the same shape.
  EXPECT_EQ(menu->Item(5)->GetContent().Get()->IconBitmap(), thumbnail);
  EXPECT_EQ(e.editor->thumbnailsDrawn, 16);

  // Opens the menu again from the knob this time. The total staying at 16 shows that the cache is
  // shared by both ways in.
  e.RightClick("ModeNormal/Trackers/Shape/Shape", 0);
  ASSERT_NE(e.OpenMenu(), nullptr);
  EXPECT_EQ(e.editor->thumbnailsDrawn, 16);

  // Choosing an entry sets the knob's value and the generator's shape, and raises
  // the shape position event, then the settings change event, each once, from the
  // editor.
  e.changes = 0;
  // One receiver listens to both events and appends to one list, so the relative order can be
  // checked; two separate counters could only show that each fired.
  struct Order : ZEventReceiver {
    std::vector<std::pair<std::string, void*>> seen;
    void Shape(ZEventArgs24* a) { seen.emplace_back("shape", a->sender); }
    void Settings(ZEventArgs24* a) { seen.emplace_back("settings", a->sender); }
  } order;
  e.G().shapePositionEvent.Connect(&order, &Order::Shape);
  e.G().changeEvent.Connect(&order, &Order::Settings);
  // The event is raised directly instead of clicking an entry. The last argument is the entry's
  // index, and it is also the shape position: choosing 3 sets 3.
  ZEventArgs24 choice{nullptr, e.OpenMenu(), 3};
  e.OpenMenu()->choiceEvent.ExecuteImmediately(&choice);
  EXPECT_EQ(e.G().pendingShape.position, 3);
  EXPECT_EQ(e.G().activeShape.position, 3);
  EXPECT_EQ(e.changes, 1);
  void* editor = e.editor;
  EXPECT_EQ(order.seen, (std::vector<std::pair<std::string, void*>>{{"shape", editor}, {"settings", editor}}));
}

TEST(SignalGeneratorEditor, TheHarmonicsGridNumbersTheBarsAndIsEmptyForNoHarmonics) {
  Editor e;
  std::vector<std::string> labels = GridLabels(e.editor->harmonicsGraphs.grid);
  // 32 harmonics need 33 lines, since both edges count. Line k sits at k/32, from 0 at the left
  // edge to 1 at the right.
  ASSERT_EQ(labels.size(), 33u);
  EXPECT_EQ(labels.front(), "0@" + std::to_string(0.0));
  EXPECT_EQ(labels[1], "1@" + std::to_string(1.0 / 32));
  EXPECT_EQ(labels.back(), "32@" + std::to_string(1.0));
  EXPECT_EQ(e.editor->harmonicsGraphs.magnitudesGraph->xGrid, &e.editor->harmonicsGraphs.grid);
  EXPECT_EQ(e.editor->harmonicsGraphs.phasesGraph->xGrid, &e.editor->harmonicsGraphs.grid);

  // A preset may bring 0: no division by it, an empty grid.
  e.G().harmonicCount = 0;
  // The count was written straight into the generator, so the grid has to be rebuilt by hand.
  e.editor->RebuildHarmonicsGrid();
  EXPECT_TRUE(GridLabels(e.editor->harmonicsGraphs.grid).empty());
  // Paints once with the empty grid. There is no expectation here: the step only has to run
  // through.
  e.owner->Invalidate();
  e.bed.DrainPending();
}

TEST(SignalGeneratorEditor, TheHarmonicsValueHoldsTheCountWhenItBinds) {
  // A stored count is limited to 1 through 256 as soon as the value is clamped: 0 becomes 1 and
  // 300 becomes 256.
  for (const auto& [stored, shown] : {std::pair{0, 1}, std::pair{300, 256}}) {
    ZSignalGenerator g;
    g.harmonicCount = stored;
    ZIntParamValue v(32, 1, kHarmonicCount);
    // The value works on the generator's own field through this pointer, so Clamp changes the
    // stored count itself. The generator is declared first and so outlives the value.
    v.value = &g.harmonicCount;
    v.Clamp();
    EXPECT_EQ(g.harmonicCount, shown);
  }
  Editor e;
  EXPECT_EQ(e.editor->harmonicCountButton->Id().ToUtf8(), "Harmonics");
}

TEST(SignalGeneratorEditor, LevelAndPhaseShareOneViewStoredInZoom) {
  Editor e;
  ZGraphEditor* level = e.editor->harmonicsGraphs.magnitudesGraph;
  ZGraphEditor* phase = e.editor->harmonicsGraphs.phasesGraph;
  // Set on one graph and read from the other: equality shows that both use the same storage.
  level->viewXStart.Set(0.25);
  level->viewXEnd.Set(0.5);
  EXPECT_EQ(phase->viewXStart.Get(), 0.25);
  EXPECT_EQ(phase->viewXEnd.Get(), 0.5);
  // The Level graph shows no horizontal zoomer of its own, and neither graph zooms vertically.
  EXPECT_FALSE(level->flags & ZGraphEditor::kShowZoomerX);
  EXPECT_FALSE(level->flags & ZGraphEditor::kZoomY);
  EXPECT_FALSE(phase->flags & ZGraphEditor::kZoomY);

  ZDataItem state("state");
  ASSERT_TRUE(e.editor->SaveState(state));
  ZDataItem* value = state.FindSubItem(ZString("value"));
  ASSERT_NE(value, nullptr);
  ZDataItem* zoom = value->FindSubItem(ZString("Zoom"));
  ASSERT_NE(zoom, nullptr) << "the view is part of the generator's settings";

  // Loads into a fresh editor and reads the start from one graph and the end from the other, so
  // both the saved view and its sharing are covered.
  ZSignalGeneratorEditor* back = e.Another();
  back->LoadState(state);
  EXPECT_EQ(back->harmonicsGraphs.phasesGraph->viewXStart.Get(), 0.25);
  EXPECT_EQ(back->harmonicsGraphs.magnitudesGraph->viewXEnd.Get(), 0.5);
}

// The Level and Phase graphs are one view: a wheel turn or a lock on either graph
// moves or locks both, and a press lands on the bar painted under the pointer.
struct HarmonicsGraphs : Editor {
  // These initializers run after the Editor base constructor, so editor is already set when they
  // read it.
  ZGraphEditor* level = editor->harmonicsGraphs.magnitudesGraph;
  ZGraphEditor* phase = editor->harmonicsGraphs.phasesGraph;
  HarmonicsGraphs() {
    // The graphs sit on the harmonics panel, so the mode is switched and a layout run before any
    // test asks for a plot area.
    Click("ModeHarmonics");
    owner->RelayoutWindow();
    bed.DrainPending();
  }
  // The window point over view fraction (fx, fy) of a graph's plot.
  static ZPoint At(ZGraphEditor* g, double fx, double fy) {
    const ZRect& p = g->PlotArea();
    const double x = (fx - g->viewXStart.Get()) / (g->viewXEnd.Get() - g->viewXStart.Get());
    const double y = (fy - g->viewYStart.Get()) / (g->viewYEnd.Get() - g->viewYStart.Get());
    return {g->placement.origin.x + p.left + static_cast<int32_t>(std::lround(x * (p.right - p.left))),
            g->placement.origin.y + p.bottom - static_cast<int32_t>(std::lround(y * (p.bottom - p.top)))};
  }
  void Mouse(int32_t message, ZPoint at, uint8_t mods) {
    Wait();
    // The state is put in the backend as well as in the message, so both agree while the queue is
    // drained. It is cleared afterwards, or the next input would inherit it.
    bed.backend->modifiers = mods;
    bed.backend->InjectMouse(bed.H(owner), message, at.x, at.y, mods);
    bed.DrainPending();
    bed.backend->modifiers = 0;
  }
  void Wheel(ZGraphEditor* g, double fx, int32_t delta) {
    // Places the pointer first; the wheel message goes to the window and carries no position, and
    // fx decides the point the zoom is centred on.
    Mouse(zmsg::kMouseMove, At(g, fx, 0.5), 0);
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(owner), 0, delta));
    bed.DrainPending();
  }
  // Presses the middle of harmonic k's bar at level fy and lets go.
  void Press(ZGraphEditor* g, int32_t k, double fy) {
    // A double, so the division below is not done in integers. Harmonic 18 of 32 gives 18.5 / 32 =
    // 0.578. The count must not be zero, and the bar must lie inside the current view for the
    // press to hit it.
    const double n = G().harmonicCount;
    const ZPoint at = At(g, (k + 0.5) / n, fy);
    Mouse(zmsg::kLeftDown, at, zinput::kLeftButton);
    Mouse(zmsg::kLeftUp, at, 0);
  }
  // Compares both graphs with the view stored in the generator and not only with each other; two
  // graphs that agreed on a wrong view would otherwise pass. The zoomers are compared too.
  void ExpectOneView() {
    for (ZGraphEditor* g : {level, phase}) {
      EXPECT_DOUBLE_EQ(g->viewXStart.Get(), G().view.minX);
      EXPECT_DOUBLE_EQ(g->viewXEnd.Get(), G().view.maxX);
    }
    EXPECT_DOUBLE_EQ(level->ZoomerX()->Position(), phase->ZoomerX()->Position());
    EXPECT_DOUBLE_EQ(level->ZoomerX()->PageSize(), phase->ZoomerX()->PageSize());
  }
};

TEST(SignalGeneratorEditor, WheelTurnsOnEitherGraphZoomBothAndPressesEditThePaintedBar) {
  HarmonicsGraphs e;
  ASSERT_EQ(e.G().harmonicCount, 32);
  // The later press relies on this point: 0.6 is close to the middle of bar 18 at 0.578, so that
  // bar should stay in view after zooming.
  e.Wheel(e.phase, 0.6, 120);
  e.Wheel(e.phase, 0.6, 120);
  const double x0 = e.G().view.minX, x1 = e.G().view.maxX;
  ASSERT_LT(x1 - x0, 0.9) << "the Phase graph zoomed in";
  e.ExpectOneView();

  // On the Level graph, harmonic 18 (inside the zoomed view) is edited, and nothing else.
  const std::vector<float> before(e.G().pendingHarmonics.magnitudes, e.G().pendingHarmonics.magnitudes + 32);
  // Checks the press's precondition: if the bar's middle were outside the zoomed view, At would
  // aim outside the plot and the failure would look like an editing error.
  ASSERT_GT((18 + 0.5) / 32, x0);
  ASSERT_LT((18 + 0.5) / 32, x1);
  e.Press(e.level, 18, 0.9);
  for (int32_t i = 0; i < 32; ++i)
    if (i == 18)
      EXPECT_NE(e.G().pendingHarmonics.magnitudes[i], before[i]);
    else
      EXPECT_EQ(e.G().pendingHarmonics.magnitudes[i], before[i]) << "harmonic " << i;

  // A wheel turn in on the Level graph narrows the shared view around the pointer.
  e.Wheel(e.level, 0.6, 120);
  // The tolerance only absorbs rounding. The new view has to lie inside the old one and, by the
  // strict check on the width, be narrower.
  EXPECT_GE(e.G().view.minX, x0 - 1e-12);
  EXPECT_LE(e.G().view.maxX, x1 + 1e-12);
  EXPECT_LT(e.G().view.maxX - e.G().view.minX, x1 - x0);
  e.ExpectOneView();

  // The same from the Level graph back to the Phase graph: a press there edits the bar it paints.
  const std::vector<float> phases(e.G().pendingHarmonics.phases, e.G().pendingHarmonics.phases + 32);
  // Picks the bar at the middle of whatever view the zooming left, so the press is sure to be
  // inside it. A view from 0.5 to 0.75 would give 0.625 * 32 = 20.
  const int32_t k = static_cast<int32_t>(std::floor((e.G().view.minX + e.G().view.maxX) / 2 * 32));
  e.Press(e.phase, k, 0.9);
  for (int32_t i = 0; i < 32; ++i)
    if (i == k)
      EXPECT_NE(e.G().pendingHarmonics.phases[i], phases[i]);
    else
      EXPECT_EQ(e.G().pendingHarmonics.phases[i], phases[i]) << "harmonic " << i;
}

// A bar edited on either graph reaches the generator's event of that graph, with the
// harmonic's index.
TEST(SignalGeneratorEditor, AnEditedBarRaisesTheGeneratorsMagnitudesOrPhasesEvent) {
  HarmonicsGraphs e;
  Heard magnitudes, phases;
  e.G().magnitudesEvent.Connect(&magnitudes, &Heard::On32B);
  e.G().phasesEvent.Connect(&phases, &Heard::On32B);
  // A press and release on one bar must give exactly one event, with the bar's index in it. The
  // Level graph feeds magnitudesEvent, the Phase graph phasesEvent.
  e.Press(e.level, 5, 0.9);
  EXPECT_EQ(magnitudes.count, 1);
  EXPECT_EQ(magnitudes.index, 5);
  EXPECT_EQ(phases.count, 0);
  e.Press(e.phase, 7, 0.9);
  EXPECT_EQ(phases.count, 1);
  EXPECT_EQ(phases.index, 7);
  // Checked again after the Phase press, to show that it did not also raise the Level graph's
  // event.
  EXPECT_EQ(magnitudes.count, 1);
}

TEST(SignalGeneratorEditor, TheZoomLockIsTheStoredLockOfBothGraphs) {
  HarmonicsGraphs e;
  ASSERT_FALSE(e.G().view.lx);
  ASSERT_NE(e.phase->ZoomerX()->LockButton(), nullptr);
  // Clicks the lock on the Phase graph and then looks at the Level graph, so the lock must travel
  // through the shared setting.
  e.ClickControl(e.phase->ZoomerX()->LockButton());
  EXPECT_TRUE(e.G().view.lx) << "the lock is the generator's \"LX\"";
  EXPECT_TRUE(e.level->ZoomerX()->IsLocked());
  const double x0 = e.G().view.minX, x1 = e.G().view.maxX;
  e.Wheel(e.level, 0.5, 120);
  // Compared exactly and without a tolerance: under a lock the wheel must not move the view at
  // all.
  EXPECT_EQ(e.G().view.minX, x0);
  EXPECT_EQ(e.G().view.maxX, x1);

  // A stored lock reaches both graphs' zoomers when the settings load.
  ZDataItem state("state");
  ASSERT_TRUE(e.editor->SaveState(state));
  ZSignalGeneratorEditor* back = e.Another();
  // The fresh editor must start unlocked, or the checks after LoadState would prove nothing.
  EXPECT_FALSE(back->harmonicsGraphs.magnitudesGraph->ZoomerX()->IsLocked());
  back->LoadState(state);
  EXPECT_TRUE(back->harmonicsGraphs.magnitudesGraph->ZoomerX()->IsLocked());
  EXPECT_TRUE(back->harmonicsGraphs.phasesGraph->ZoomerX()->IsLocked());
  // The stored lock concerns the horizontal view only.
  EXPECT_FALSE(back->harmonicsGraphs.phasesGraph->ZoomerY()->IsLocked());
}

TEST(SignalGeneratorEditor, ResetStateLeavesThreeDepthsPending) {
  Editor e;
  e.G().pendingShape.position = 2;
  // Commits a position other than the default, so that the reset has something to undo.
  e.G().CommitSettings();
  e.editor->ResetState();
  EXPECT_EQ(e.G().pendingShape.position, 5);
  EXPECT_EQ(e.G().pendingShape.envelopeDepth, 0.25);
  EXPECT_EQ(e.G().pendingShape.stepDepth, 0.25);
  EXPECT_EQ(e.G().pendingShape.smoothness, 0.5);
  // The reset values for the depths and the smoothness are pending only: active stays at 0 while
  // pending holds 0.25, 0.25 and 0.5. A later commit would carry them over.
  EXPECT_EQ(e.G().activeShape.envelopeDepth, 0);
  EXPECT_EQ(e.G().activeShape.smoothness, 0);
}

TEST(SignalGeneratorEditor, TheStateValueSavesAndLoadsTheSettings) {
  Editor e;
  e.G().pendingShape.position = 11.5;
  e.G().pendingShape.stepDepth = 0.75;
  e.G().invert = 1;
  e.G().CommitSettings();
  ZDataItem state("state");
  ASSERT_TRUE(e.editor->SaveState(state));
  ASSERT_NE(state.FindSubItem(ZString("value")), nullptr);

  ZSignalGeneratorEditor* back = e.Another();
  back->LoadState(state);
  // Reads one setting from the pending shape and another from the active one, so loading has to
  // fill both copies.
  EXPECT_EQ(back->generator->pendingShape.position, 11.5);
  EXPECT_EQ(back->generator->activeShape.stepDepth, 0.75);
  EXPECT_EQ(back->generator->invert, 1);

  // Without "value" the defaults are loaded, and the item is added.
  ZDataItem empty("state");
  // LoadState writes to the item it is given: a missing "value" is created there. Position 5 then
  // shows that the defaults replaced the 11.5 loaded before.
  back->LoadState(empty);
  EXPECT_NE(empty.FindSubItem(ZString("value")), nullptr);
  EXPECT_EQ(back->generator->activeShape.position, 5);
}

TEST(SignalGeneratorEditor, HelpTextAndTheTextTable) {
  Editor e;
  ZDataItem info("help");
  e.editor->GetHelpText(info);
  ASSERT_TRUE(info.HasAttribute(ZHashedKey("info")));
  EXPECT_EQ(info.GetAttributeText(ZHashedKey("info"), ZString("x")).ToUtf8(), "");
  EXPECT_TRUE(e.editor->HasOwnHelp());
  // The table's text is appended to the control's own help with nothing put in between, so the
  // entry brings its own leading space: "Shape editor." and " More." give "Shape editor. More."
  ModuleTextTable().Set(ZString("F_SignalGenerator"), ZString(" More."));
  e.editor->SetHelp(ZString("Shape editor."));
  e.editor->GetHelpText(info);
  EXPECT_EQ(info.GetAttributeText(ZHashedKey("info"), ZString()).ToUtf8(), "Shape editor. More.");
  // The table is reached through a free function and outlives this editor, so the entry is cleared
  // to keep it out of other tests.
  ModuleTextTable().Set(ZString("F_SignalGenerator"), ZString());
}

TEST(SignalGeneratorEditor, TheCustomShapeEditButtonOpensClosesAndOpensANewWindow) {
  Editor e;
  e.Click("ModeNormal/Trackers/Custom/edit");
  ZCustomShapeWindow* first = e.editor->customShapeWindow;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(e.bed.backend->IsVisible(e.bed.H(first)));
  e.bed.DrainPending();
  e.Click("ModeNormal/Trackers/Custom/edit");
  // Closing gives up the window: the pointer goes back to null and the third click makes a new
  // one. The Advanced button works differently and only hides its window.
  EXPECT_EQ(e.editor->customShapeWindow, nullptr);
  e.Click("ModeNormal/Trackers/Custom/edit");
  ASSERT_NE(e.editor->customShapeWindow, nullptr);
  EXPECT_TRUE(e.bed.backend->IsVisible(e.bed.H(e.editor->customShapeWindow)));
  // An edit in the window commits the generator and reaches the editor's listeners.
  e.changes = 0;
  ZEventArgs32B edit{nullptr, nullptr, 0, 0};
  // Raises the curve's change event by hand instead of editing in the window; the editor must
  // react just as it would to a real edit.
  e.G().shape.customShape.changed.ExecuteImmediately(&edit);
  EXPECT_EQ(e.changes, 1);
}

TEST(SignalGeneratorEditor, AdvancedKeepsOneWindowObject) {
  Editor e;
  e.Click("ModeNormal/Trackers/Advanced/Advanced");
  ZSignalGeneratorAdvancedWindow* w = e.editor->advancedWindow;
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(e.bed.backend->IsVisible(e.bed.H(w)));
  e.Click("ModeNormal/Trackers/Advanced/Advanced");
  // The same address after hiding and after showing again means that the button toggles visibility
  // and keeps the object, so callers may hold on to it.
  EXPECT_EQ(e.editor->advancedWindow, w);
  EXPECT_FALSE(e.bed.backend->IsVisible(e.bed.H(w)));
  e.Click("ModeNormal/Trackers/Advanced/Advanced");
  EXPECT_EQ(e.editor->advancedWindow, w);
  EXPECT_TRUE(e.bed.backend->IsVisible(e.bed.H(w)));
}

TEST(SignalGeneratorEditor, TheStepEditButtonOpensTheGeneratorsSequencer) {
  Editor e;
  e.Click("ModeNormal/Trackers/Step/edit");
  ASSERT_NE(e.editor->stepSequencerWindow, nullptr);
  // Compared by address: the sequencer edits the editor's own generator, not a copy.
  EXPECT_EQ(e.editor->stepSequencerWindow->Generator(), e.editor->generator);
  e.Click("ModeNormal/Trackers/Step/edit");
  EXPECT_EQ(e.editor->stepSequencerWindow, nullptr);
}

TEST(SignalGeneratorEditor, DestroyingTheEditorClosesItsWindows) {
  Editor e;
  e.Click("ModeNormal/Trackers/Custom/edit");
  e.Click("ModeNormal/Trackers/Advanced/Advanced");
  e.Click("ModeNormal/Trackers/Step/edit");
  // The fourth window opens from the harmonics panel. As the mode is written directly, Refresh has
  // to show that panel, and a layout must run before its button can be hit by position.
  e.G().mode = ZSignalGenerator::kHarmonicsMode;
  e.editor->Refresh();
  e.owner->RelayoutWindow();
  e.bed.DrainPending();
  e.ClickControl(e.editor->harmonicsPanel->FindControlById(ZString("Generator")));
  ASSERT_NE(e.editor->harmonicsGeneratorWindow, nullptr);
  // Counted while the four tool windows are open: custom shape, advanced, step sequencer and
  // harmonics generator. Destroying the editor must remove exactly these and leave the owner
  // window.
  const size_t before = e.bed.windows->WindowList().size();
  ZControl::Destroy(e.editor);
  // The object is gone, so the fixture's pointer is cleared; G and Click's targets are no longer
  // available after this.
  e.editor = nullptr;
  EXPECT_EQ(e.bed.windows->WindowList().size(), before - 4);
}

TEST(SignalGeneratorEditor, TheDefinitionKeysBuildTheEditors) {
  ZDialogControlsScope controls;
  // Has to come before the definition is read, since that is where the element names are looked
  // up.
  RegisterSignalGeneratorEditor();
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZControl* w = bed.WindowFromDefinition(
      "<def><signalgeneratoreditor id=\"Osc\"/><grapheditor id=\"Graph\"/></def>", "def", {10, 10}, {16, 16}, true,
      &style);
  auto* osc = dynamic_cast<ZSignalGeneratorEditor*>(w->FindControlById(ZString("Osc")));
  ASSERT_NE(osc, nullptr);
  EXPECT_EQ(osc->ControlType(), 5);
  // The key "grapheditor" builds an envelope editor, not a ZGraphEditor. The cast yields null both
  // for a missing control and for a wrong type, so the next check covers either case.
  auto* graph = dynamic_cast<ZEnvelopeEditor*>(w->FindControlById(ZString("Graph")));
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->IsEnabled());
}

// The documentation run over a window holding each editor: every window that the
// editors' buttons and menus open is shown, pictured and written as a section of
// the one page, and gone again afterwards.
TEST(EditorDocumentation, EveryWindowTheEditorsOpenGetsASectionAndAPicture) {
  Editor e;
  ZEnvelopeEditor* envelope = CreateEnvelopeEditor(e.owner, ZString("Env"), 0, 0);
  ASSERT_NE(envelope, nullptr);
  // Takes the editor out of the window's client slot so that a layout can hold it next to the
  // envelope editor. The editor itself lives on and is added below.
  e.owner->SetClientControl(nullptr);
  auto* layout = new ZObjectLayout(e.owner, 0);
  layout->AddControlAndResetPlacement(e.editor);
  layout->AddControlAndResetPlacement(envelope);
  e.owner->SetHelp(ZString("<name>Editors</name> window."));
  e.owner->RelayoutWindow();
  e.bed.DrainPending();

  struct Shots : ZEventReceiver {
    std::vector<std::string> ids;
    void OnShot(ZEventArgs24* a) { ids.push_back(static_cast<ZControl*>(a->sender)->Id().ToUtf8()); }
  } shots;
  e.bed.windows->documentationEvent.Connect(&shots, &Shots::OnShot);
  const std::filesystem::path images = e.bed.folders.dir.path() / "images";
  std::filesystem::create_directories(images);
  ZDocWriter writer;
  writer.imagesFolder = ZString::FromUtf8(images.string());
  // The flag is global, so its old value is kept and put back right after the run.
  const int32_t mode = g_guiSettings.doc;
  g_guiSettings.doc = 1;
  writer.DocumentWindow(e.owner, ZString("#"), 0, false);
  g_guiSettings.doc = mode;

  // One row per expected section. A window's picture is named after its id, while a control inside
  // a window gets its id path joined by underscores, such as
  // owner_Osc_ModeHarmonics_Magnitudes.png.
  struct Page {
    const char* window;   // the window (or panel) pictured for its section
    const char* picture;  // a picture of the section
    const char* text;     // what its section says
  };
  const Page pages[] = {
      {"owner", "owner.png", "<h1>Editors</h1>"},
      {"SignalGenerator_EnvelopeEditor", "SignalGenerator_EnvelopeEditor.png",
       "<h2>Edit the signal shape</h2>"},
      {"EnvelopeMenu", "EnvelopeMenu.png", "<h3>Envelope graph menu</h3>"},
      {"SignalGenerator_StepSequencer", "SignalGenerator_StepSequencer.png", "<h2>Step sequencer</h2>"},
      {"SignalGenerator_AdvancedSettings", "SignalGenerator_AdvancedSettings.png",
       "<h2>Advanced settings</h2>"},
      {"ModeHarmonics", "owner_Osc_ModeHarmonics_Magnitudes.png",
       "graph contains the levels of the individual"},
      {"SignalGenerator_Harmonics_Generator", "SignalGenerator_Harmonics_Generator.png",
       "<h3>Harmonics generator</h3>"},
      {"owner", "owner_Env_EnvelopeEditorGraph.png", "lets you edit the envelope graph."},
  };
  const std::string& out = writer.output;
  for (const Page& p : pages) {
    SCOPED_TRACE(p.picture);
    // Four independent checks per row: the window was announced as pictured, the image is on disk,
    // the page refers to it, and the page contains the section's text. On failure the ids that
    // were seen are printed.
    EXPECT_NE(std::find(shots.ids.begin(), shots.ids.end(), p.window), shots.ids.end())
        << ::testing::PrintToString(shots.ids);
    EXPECT_TRUE(std::filesystem::exists(images / p.picture));
    EXPECT_NE(out.find(std::string("images/") + p.picture), std::string::npos);
    EXPECT_NE(out.find(p.text), std::string::npos);
  }
  // The editor is back in Normal mode and every window opened for the run is gone.
  EXPECT_EQ(e.G().mode, ZSignalGenerator::kShapeMode);
  EXPECT_TRUE(e.editor->normalPanel->IsVisibleInTree(false));
  // Only visibility is tested, because a window object may stay in the list after it is hidden, as
  // the Advanced window does.
  for (ZControl* w : e.bed.windows->WindowList())
    if (w != e.owner) EXPECT_FALSE(w->IsNativeWindowVisible()) << w->Id().ToUtf8();
  // Nested sections raise both values during the run; finding them at their starting level shows
  // that every section entered was also left.
  EXPECT_EQ(writer.depth, 0);
  EXPECT_EQ(writer.headingLevel, 1);
}

// The editors in the program's built-in style at scales 1 and 1.5: the signal
// generator in Normal and in Harmonics mode, and the envelope editor, as a user
// sees them (KV_UPDATE_GOLDEN=1 rewrites the reviewed pictures).
TEST(EditorsInTheBuiltInStyle, MatchTheirPicturesAtBothScales) {
  ZContentControlsScope controls;
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  RegisterShapeMixText();
  const std::string folder = bed.folders.dir / "styles";
  std::filesystem::create_directories(folder);
  // The style's files are written once, into a folder that must exist by then; each pass below
  // builds the style from them at its own scale.
  WriteOnyx(folder);
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    auto onyx = BuildOnyx(folder, scale);
    const std::string suffix = scale == 1 ? "_1" : "_1.5";
    auto shoot = [&](ZControl* w, const std::string& name) {
      w->SetStyle(onyx.get());
      w->modeless = true;
      w->Show();
      w->RelayoutWindow();
      bed.DrainPending();
      ZBitmap shot;
      bed.ws->GetWindowScreenshot(w, shot);
      ExpectGoldenPng(shot, name + suffix);
      // The style belongs to this pass of the scale loop and is freed at its end, so the window is
      // detached from it and deleted before that.
      w->SetStyle(nullptr);
      bed.Delete(w);
    };
    {
      // One above the other: side by side they would not fit the screen at 1.5.
      ZControl* w = bed.NewWindow("siggen", {10, 10}, {16, 16});
      w->SetControlType(2);
      auto* row = new ZObjectLayout(w, 1);
      for (int32_t mode = 0; mode < 2; ++mode) {
        auto* editor = new ZSignalGeneratorEditor(w, ZString(mode ? "Harmonics" : "Normal"));
        // The minimum size grows with the scale, from 420 by 300 to 630 by 450 at 1.5. Two editors
        // stacked then need at least 900 in height; side by side they would need 1260 in width.
        editor->minClientSize = {int32_t(420 * scale), int32_t(300 * scale)};
        row->AddControlAndResetPlacement(editor);
        ZSignalGenerator& g = *editor->generator;
        g.pendingShape.position = 13;
        g.pendingShape.stepDepth = 0.3;
        g.pendingShape.smoothness = 0.1;
        // The settings are only pending until this commit, so it comes before Update and before
        // the conversion, which should work from the saw shape set above.
        g.CommitSettings();
        g.Update();
        if (mode) g.ConvertToHarmonics();
        // The generator was changed directly and not through the controls, so the panel has to be
        // told to show the new mode and values.
        editor->Refresh();
      }
      shoot(w, "siggen/editors_builtin");
    }
    {
      ZControl* w = bed.NewWindow("envelope", {10, 10}, {16, 16});
      w->SetControlType(2);
      ZEnvelopeEditor* editor = CreateEnvelopeEditor(w, ZString("Env"), 0, 0);
      editor->minClientSize = {int32_t(420 * scale), int32_t(260 * scale)};
      w->SetClientControl(editor);
      shoot(w, "envelope/editor_builtin");
    }
  }
}

}  // namespace
