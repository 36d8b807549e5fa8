// The value control base and the shared editing, driven by injected input on the
// headless backend: ranges, the value bar, state, taps, the right-click rule, and a
// knob's drags, wheel, keys and cycling.
#include "gui/controls/value_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/value_controls.h"
#include "gui/controls/value_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/factory/grid_layout.h"
#include "gui/lists/popup_menu.h"
#include "gui/lists/list_item.h"
#include "gui/window/control_help.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"

namespace {

// Reads the text a control would paint, so the tests check what the user sees and not the stored
// value.
std::string TextOf(ZContentControl* c) { return c->GetPaintContent(nullptr, {0, 0}).GetText().ToUtf8(); }

// The members depend on their order: fonts needs the folders of bed, and w is made by bed. The
// destructor body runs before any member goes, so the window is deleted while style, changes and
// bed still exist.
struct ValueControls : ::testing::Test {
  ZGuiTestBed bed;
  ZControlPopupsScope popups;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZValueTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  ZChangeCounter changes;
  ValueControls() { w->SetStyle(&style); }
  // The window and the popups its controls opened go while the style stands.
  ~ValueControls() override { bed.Delete(w); }
  // The rectangle has inclusive edges: {10, 10, 109, 29} makes a control of 100 by 20. Without
  // autoSize the layout keeps that size, which the pixel positions in the tests rely on. All
  // placed controls report to the one counter, so changes.count is their sum.
  template <class T>
  T* Place(T* c, ZRect r) {
    c->placement.position = {r.left, r.top};
    c->placement.size = {r.right - r.left + 1, r.bottom - r.top + 1};
    c->autoSize = false;
    c->changeEvent.Connect(&changes, &ZChangeCounter::OnChange);
    return c;
  }
  // Call this after placing the controls and before injecting input. Tests that only read texts or
  // state do without it.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The screen point of a control's centre, moved by an offset.
  ZPoint ScreenAt(ZControl* c, ZPoint offset = {}) {
    const ZPoint at = ZGuiTestBed::CenterOf(c);
    const ZRect r = bed.backend->GetRect(bed.H(w));
    return {r.left + at.x + offset.x, r.top + at.y + offset.y};
  }
  // The offset counts from the control's centre, as in ScreenAt. The caller passes the button's
  // own flag along with the modifiers on a press or move and leaves it out on the release.
  void Mouse(int32_t message, const char* path, ZPoint offset, uint8_t modifiers) {
    bed.Inject({{message, std::string("w/") + path, offset, modifiers}});
  }
  void Key(const char* path, int32_t key, uint8_t modifiers = 0) {
    bed.Inject({{zmsg::kKeyDown, std::string("w/") + path, {}, modifiers, key},
                {zmsg::kKeyUp, std::string("w/") + path, {}, modifiers, key}});
  }
};

TEST_F(ValueControls, ARangeIsOrderedOnceAndShowsBothEnds) {
  ZIntParamValue low(0, 0, 10), high(10, 0, 10);
  auto* range = Place(new ZParamControl(w, "range", &low, false, &high, false), {10, 10, 109, 29});
  EXPECT_EQ(TextOf(range), "0 .. 10");
  EXPECT_EQ(changes.count, 0);
  // Positions run from 0 to 1 over the range, so the ends become 10 and 3, the wrong way round.
  // Actualise swaps them and reports the swap as a single change.
  low.SetPosition(1.0);
  high.SetPosition(0.3);
  range->Actualise();
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(TextOf(range), "3 .. 10");
  range->Actualise();  // ordered now: no second event
  EXPECT_EQ(changes.count, 1);
  // With kUnordered the crossed ends 8 and 2 stay as they are and no event is fired.
  range->options |= ZValueControl::kUnordered;
  low.SetPosition(0.8);
  high.SetPosition(0.2);
  range->Actualise();
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(TextOf(range), "8 .. 2");
}

TEST_F(ValueControls, TheValueTextTakesTheStyleLookAndAControlWithoutValueShowsNothing) {
  ZIntParamValue v(5, 0, 10);
  auto* button = Place(new ZValueButton(w, "vb", &v, false), {10, 10, 59, 29});
  const ZContent* c = button->GetPaintContent(nullptr, {0, 0}).Get();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->textAlignment, 25);
  EXPECT_EQ(c->textAlpha, 255);  // metric 43 of the test style
  // A changed metric only reaches the text once Actualise has run, so the content is fetched anew
  // after it.
  style.metrics[47] = 255;       // blend fully: the value bar colour's alpha (0x80) scales the mix
  button->Actualise();
  c = button->GetPaintContent(nullptr, {0, 0}).Get();
  // An index of -1 goes with a colour given directly in textColour. At a weight of 128 the result
  // lies about half way: red 0x50 and 0xFF give 0xA7.
  EXPECT_EQ(c->textColourIndex, -1);
  // A = shape 0x5070A0, B = 0xFF8000 at alpha (0x80 + 1) * 255 / 256 = 128.
  EXPECT_EQ(c->textColour, 0xFFA7774Fu);
  auto* none = Place(new ZValueButton(w, "none", nullptr, false), {10, 40, 59, 59});
  EXPECT_EQ(TextOf(none), "");
}

TEST_F(ValueControls, TheValueBarSpansFromTheDefaultAndIsOnePixelAtIt) {
  ZIntParamValue v(50, 0, 100);
  // The button is 101 pixels wide, x 0 to 100, so each value from 0 to 100 falls on the pixel of
  // the same number. The default 50 is where the bar starts: 100 fills 50 to 100, 0 fills 0 to 50,
  // and 50 itself leaves the single column 50.
  auto* button = Place(new ZValueButton(w, "vb", &v, false), {10, 10, 110, 29});
  Show();
  struct Case {
    int32_t value;
    std::string fill;
  } cases[] = {{50, "FillRectangle {50,0,50,19} 80FF8000 1"},
               {100, "FillRectangle {50,0,100,19} 80FF8000 1"},
               {0, "FillRectangle {0,0,50,19} 80FF8000 1"}};
  for (const Case& k : cases) {
    *v.value = k.value;
    ZRecordingDrawer rec;
    button->PaintContent(rec);
    ASSERT_FALSE(rec.calls.empty());
    bool found = false;
    // The bar may be painted among other calls, so the whole recording is searched for it.
    for (const std::string& call : rec.calls) found |= call == k.fill;
    EXPECT_TRUE(found) << k.value << ": " << rec.calls.front();
  }
}

TEST_F(ValueControls, StateKeepsTheValuesAndSelectedWinsOverValue) {
  ZIntParamValue v(3, 0, 10);
  // The id becomes the attribute's name below the Value item; the lookup of "v" further down
  // depends on it.
  v.id = ZTinyString("v");
  auto* button = Place(new ZValueButton(w, "vb", &v, false), {10, 10, 59, 29});
  auto* empty = Place(new ZValueButton(w, "empty", nullptr, false), {10, 40, 59, 59});
  ZDataItem none("state");
  empty->SaveState(none);
  EXPECT_EQ(none.FindSubItem(ZString("Value")), nullptr);
  ZDataItem atDefault("state");
  EXPECT_TRUE(button->SaveState(atDefault));
  EXPECT_EQ(atDefault.FindSubItem(ZString("Value")), nullptr);  // nothing to keep: unlinked again
  *v.value = 7;
  ZDataItem saved("state");
  button->SaveState(saved);
  ZDataItem* value = saved.FindSubItem(ZString("Value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetAttributeInt(ZHashedKey("v"), -1), 7);

  ZChangeCounter states;
  button->stateEvent.Connect(&states, &ZChangeCounter::OnChange);
  *v.value = 0;
  // The value was set to 0 just before, so a 7 can only come from the saved item.
  button->LoadState(saved);
  EXPECT_EQ(*v.value, 7);
  // The saved item now holds both the 7 under Value and a selected attribute of 2, and the 2 wins.
  // Each of the two loads fires stateEvent once.
  saved.SetAttribute(ZHashedKey("selected"), ZVariant(int32_t(2)));
  button->LoadState(saved);
  EXPECT_EQ(*v.value, 2);
  EXPECT_EQ(states.count, 2);
  EXPECT_EQ(changes.count, 0);  // loading is no user change
}

TEST_F(ValueControls, ADefinitionWithoutValueKeepsTheConstructorsValue) {
  ZIntParamValue v(3, 0, 10);
  auto* button = Place(new ZValueButton(w, "vb", &v, false), {10, 10, 59, 29});
  ZDataItem plain("valuebutton");
  button->ReadAttributes(plain);
  // The attributes name no value, so the button must still point to the very object it was
  // constructed with, not to a copy or to null.
  EXPECT_EQ(button->Value(), &v);
  EXPECT_EQ(TextOf(button), "3");
}

TEST_F(ValueControls, ATapIsAppliedOnceByTheReleaseAfterThePress) {
  ZTimeParamValue time(0.0, 0.0, 10.0);
  Place(new ZKnob(w, "tap", "Delay", &time, false), {10, 10, 109, 39});
  Show();
  Mouse(zmsg::kLeftDown, "tap", {}, zinput::kAlt | zinput::kLeftButton);
  // The value is the time between Alt press and Alt release in seconds: 250 ms give 0.25.
  bed.clock.Advance(250);
  Mouse(zmsg::kLeftUp, "tap", {}, zinput::kAlt);
  EXPECT_DOUBLE_EQ(*time.value, 0.25);
  EXPECT_EQ(changes.count, 1);
  // A Shift press edits text on release; the Alt release finds no tap time left.
  Mouse(zmsg::kLeftDown, "tap", {}, zinput::kShift | zinput::kLeftButton);
  bed.clock.Advance(500);
  Mouse(zmsg::kLeftUp, "tap", {}, zinput::kAlt | zinput::kShift);
  // A tap time left over from the first press would give 0.75 here, and one taken at the Shift
  // press 0.5.
  EXPECT_DOUBLE_EQ(*time.value, 0.25);
  EXPECT_EQ(changes.count, 1);
}

TEST_F(ValueControls, AltReleasesTapTheFirstOrTheSecondValue) {
  ZTimeParamValue low(0.0, 0.0, 10.0), high(5.0, 0.0, 10.0);
  auto* range = Place(new ZParamControl(w, "range", &low, false, &high, false), {10, 10, 109, 39});
  // kUnordered rules out a swap of the two ends, so each expectation shows the effect of its own
  // button: left sets the first value, right the second.
  range->options |= ZValueControl::kUnordered;
  Show();
  Mouse(zmsg::kLeftDown, "range", {}, zinput::kAlt | zinput::kLeftButton);
  bed.clock.Advance(100);
  Mouse(zmsg::kLeftUp, "range", {}, zinput::kAlt);
  EXPECT_DOUBLE_EQ(*low.value, 0.1);
  EXPECT_DOUBLE_EQ(*high.value, 5.0);
  Mouse(zmsg::kRightDown, "range", {}, zinput::kAlt | zinput::kRightButton);
  bed.clock.Advance(300);
  Mouse(zmsg::kRightUp, "range", {}, zinput::kAlt);
  EXPECT_DOUBLE_EQ(*low.value, 0.1);
  EXPECT_DOUBLE_EQ(*high.value, 0.3);
}

// The setting exchanges two roles. When it is off, Ctrl with a right click resets and a plain one
// opens the menu; when it is on, the plain click resets and Ctrl opens the menu. Without
// kParameterMenu, a plain click with the setting off does nothing at all.
TEST_F(ValueControls, TheRightClickDefaultSettingChoosesBetweenResetAndMenu) {
  ZIntParamValue low(2, 0, 10), high(8, 0, 10);
  auto* range = Place(new ZParamControl(w, "range", &low, false, &high, false), {10, 10, 109, 39});
  Show();
  struct Case {
    bool rightClickDefault;
    uint8_t modifiers;
    bool menuFlag;
    bool resets;
    bool menu;
  } cases[] = {{false, zinput::kCtrl, true, true, false},
               {false, 0, true, false, true},
               {false, 0, false, false, false},
               {false, zinput::kCtrl | zinput::kShift, true, false, true},
               {true, 0, true, true, false},
               {true, zinput::kCtrl, true, false, true},
               {true, zinput::kShift, true, true, false}};
  for (const Case& k : cases) {
    g_guiSettings.rightClickDefault = k.rightClickDefault;
    range->moreFlags = k.menuFlag ? ZValueControl::kParameterMenu : 0;
    *low.value = 5;
    *high.value = 6;
    // Each row starts from 5 and 6, which differ from the defaults 2 and 8, so a reset shows in
    // both values. Resetting the pair counts as one change.
    changes.count = 0;
    Mouse(zmsg::kRightDown, "range", {}, k.modifiers | zinput::kRightButton);
    Mouse(zmsg::kRightUp, "range", {}, k.modifiers);
    const std::string row = std::to_string(k.rightClickDefault) + " " + std::to_string(k.modifiers);
    EXPECT_EQ(*low.value, k.resets ? 2 : 5) << row;
    EXPECT_EQ(*high.value, k.resets ? 8 : 6) << row;
    EXPECT_EQ(changes.count, k.resets ? 1 : 0) << row;
    ZContextMenu* menu = ZDialogRows::ContextMenu();
    EXPECT_EQ(menu != nullptr, k.menu) << row;
    if (menu) {
      EXPECT_EQ(menu->MenuWindow()->Id().ToUtf8(), "Menu");
      // An open menu has to go before the next row, which would otherwise find it and take it for
      // its own.
      ZDialogRows::CloseContextMenu();
      bed.clock.Advance(1000);  // past the input pause after a closed popup
    }
  }
}

TEST_F(ValueControls, TheParameterMenuResetsOrShowsTheHelp) {
  struct RecordingHelp : ZControlHelp {
    std::vector<ZControl*> shown;
    void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
  } help;
  // Declared after help, so the override ends before the object it points to is destroyed.
  ZSlot<ZControlHelp>::Override useHelp(g_controlHelpSlot, &help);
  ZIntParamValue v(2, 0, 10);
  auto* knob = Place(new ZKnob(w, "knob", "Gain", &v, false), {10, 10, 109, 39});
  Show();
  // Returns null if no menu opened or if it is of another type; the tests assert on it before
  // using it.
  auto open = [&] {
    Mouse(zmsg::kRightDown, "knob", {}, zinput::kRightButton);
    Mouse(zmsg::kRightUp, "knob", {}, 0);
    return dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  };
  // Clicks the middle of a row. The menu is a window of its own, so the events are addressed to
  // "Menu" and not to a path below w.
  auto choose = [&](ZPopupMenu* menu, int32_t row) {
    const ZRect r = menu->GetItemRect(row);
    const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    bed.clock.Advance(1000);  // past the input pause after a closed popup
    bed.Inject({{zmsg::kLeftDown, "Menu", at, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "Menu", at, 0, 0, true}});
    // Gets past the pause that follows the closing of this menu, so that the next open is not
    // swallowed.
    bed.clock.Advance(1000);
  };
  *v.value = 7;
  ZPopupMenu* menu = open();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetCount(), 2);  // the knob always has its usage help
  EXPECT_EQ(menu->Item(0)->GetContent().Get() != nullptr, true);
  // Row 0 resets the value from 7 to its default 2 and counts as a user change. Row 1 hands the
  // knob to the help and leaves the value alone.
  choose(menu, 0);
  EXPECT_EQ(*v.value, 2);
  EXPECT_EQ(changes.count, 1);
  menu = open();
  ASSERT_NE(menu, nullptr);
  choose(menu, 1);
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], knob);
  ZDialogRows::CloseContextMenu();
}

// --- the knob's editing ------------------------------------------------------------

struct KnobEditing : ValueControls {
  ZKnob* knob = nullptr;
  // The knob is 100 by 40, so its dial is the 40 pixel square at the left. kDial lies 35 left of
  // the centre, at about x 15, and therefore inside it. The value is used by pointer and has to
  // live as long as the knob is used.
  void Make(ZParamValue* value) {
    knob = Place(new ZKnob(w, "knob", "Cutoff", value, false), {20, 40, 119, 79});
    Show();
    knob->SetFocus();  // keys go to the focus
  }
  // On the knob's square at the left (its text lies right of it).
  static constexpr ZPoint kDial{-35, 0};
  void Press(uint8_t modifiers = 0) { Mouse(zmsg::kLeftDown, "knob", kDial, modifiers | zinput::kLeftButton); }
  // The offset counts from the point of the press, not from the previous move.
  void Move(ZPoint offset, uint8_t modifiers = 0) {
    Mouse(zmsg::kMouseMove, "knob", {kDial.x + offset.x, kDial.y + offset.y}, modifiers | zinput::kLeftButton);
  }
  void Release(uint8_t modifiers = 0) { Mouse(zmsg::kLeftUp, "knob", kDial, modifiers); }
};

// One pixel of travel is 4 units. With a drag step of 10, two pixels make 8 units and no step; the
// third makes 12, which is one step with 2 carried over. Ctrl raises the price to 40 units: nine
// pixels give 36 and no step, the tenth completes it. A continuous value pays 1 unit per step and
// moves 4 times as far unless Ctrl is held.
TEST_F(KnobEditing, DragsTurnTravelIntoStepsAndPutTheCursorBack) {
  struct Case {
    const char* what;
    bool continuous;
    int32_t dragStep;  // 0: the default
    uint8_t modifiers;
    int32_t moves;     // one pixel up each, the cursor put back each time
    int32_t steps;
  } cases[] = {
      {"4 units per step: one step per pixel", false, 0, 0, 1, 1},
      {"continuous: 4 units are 4 steps, times 4", true, 0, 0, 1, 16},
      {"continuous with Ctrl: the fine drag", true, 0, zinput::kCtrl, 1, 4},
      {"a drag step of 10: 2.5 pixels per step", false, 10, 0, 2, 0},
      {"a drag step of 10: the remainder carries", false, 10, 0, 3, 1},
      {"a drag step of 10 with Ctrl: 40 units", false, 10, zinput::kCtrl, 9, 0},
      {"a drag step of 10 with Ctrl: the tenth pixel", false, 10, zinput::kCtrl, 10, 1},
  };
  for (const Case& k : cases) {
    std::unique_ptr<ZParamValue> value;
    std::unique_ptr<ZParamValue> reference;
    if (k.continuous) {
      value = std::make_unique<ZDoubleParamValue>(0.0, 0.0, 1000.0);
      reference = std::make_unique<ZDoubleParamValue>(0.0, 0.0, 1000.0);
    } else {
      value = std::make_unique<ZIntParamValue>(0, 0, 249);  // 250 steps: 4 units each
      reference = std::make_unique<ZIntParamValue>(0, 0, 249);
    }
    // The knobs share one id, so the old one must be gone for the path "w/knob" to lead to the new
    // one.
    if (knob) ZControl::Destroy(knob);
    Make(value.get());
    EXPECT_EQ(knob->UnitsPerStep(), k.continuous ? 1 : 4) << k.what;
    if (k.dragStep) knob->SetDragStep(k.dragStep);
    const ZPoint anchor = ScreenAt(knob, kDial);
    Press(k.modifiers);
    ASSERT_TRUE(knob->IsDragging()) << k.what;
    for (int32_t i = 0; i < k.moves; ++i) {
      // The same offset can be sent again and again because the cursor is back at the anchor after
      // each move; every call is one more pixel up.
      Move({0, -1}, k.modifiers);
      EXPECT_EQ(bed.backend->QueryPointer(), anchor) << k.what;
    }
    Release(k.modifiers);
    EXPECT_FALSE(knob->IsDragging());
    // The reference takes the expected number of steps in one go, so the test needs no formula for
    // the position of a continuous value.
    reference->StepBy(k.steps, 0);
    EXPECT_EQ(value->GetPosition(), reference->GetPosition()) << k.what;
  }
}

TEST_F(KnobEditing, TabletModeAndTouchNeverWarpTheCursor) {
  ZIntParamValue v(0, 0, 249);
  Make(&v);
  g_guiSettings.tabletMode = true;
  const ZPoint moved = ScreenAt(knob, {kDial.x, -3});
  Press();
  Move({0, -3});
  EXPECT_EQ(bed.backend->QueryPointer(), moved);
  // Three pixels are 12 units, and at 4 units per step that makes 3 steps.
  EXPECT_EQ(*v.value, 3);
  // The anchor followed the pointer: the same point again moves nothing.
  Move({0, -3});
  EXPECT_EQ(*v.value, 3);
  Release();
  // Switched off again so that the contact is the only difference between the two calls below: a
  // touch is not warped, the mouse is.
  g_guiSettings.tabletMode = false;
  ZInputEvent touch;
  touch.contact = 1;
  EXPECT_FALSE(WarpCursorBack(knob, {5, 5}, touch));
  touch.contact = 0;
  EXPECT_TRUE(WarpCursorBack(knob, {5, 5}, touch));
}

TEST_F(KnobEditing, EscRestoresTheStartAndFiresEvenWhenUnchanged) {
  ZIntParamValue v(100, 0, 249);
  Make(&v);
  Press();
  Move({0, -1});
  Move({0, -1});
  EXPECT_EQ(*v.value, 102);
  // The two moves have already fired changes, so the count is compared with its state before Esc.
  const int32_t before = changes.count;
  Key("knob", 27);
  EXPECT_EQ(*v.value, 100);
  EXPECT_EQ(changes.count, before + 1);
  Key("knob", 8);  // Backspace, already at the start
  EXPECT_EQ(changes.count, before + 2);
  // Esc restores the value without ending the drag: one more pixel counts from 100 and gives 101.
  Move({0, -1});  // the drag goes on
  EXPECT_EQ(*v.value, 101);
  Release();
  Key("knob", 27);  // no drag: not the knob's
  EXPECT_EQ(*v.value, 101);
}

// Each row goes on from the value the row before left, so the order of both tables matters.
TEST_F(KnobEditing, WheelAndKeysStepTheValue) {
  ZIntParamValue v(100, 0, 249);
  Make(&v);
  struct Case {
    int32_t delta;
    uint8_t modifiers;
    int32_t value;
  } cases[] = {{120, 0, 104}, {240, 0, 112}, {30, 0, 116}, {-30, 0, 112}, {120, zinput::kShift, 112}};
  for (const Case& k : cases) {
    InjectWheel(bed, knob, k.delta, k.modifiers);
    EXPECT_EQ(*v.value, k.value) << k.delta;
  }
  EXPECT_EQ(w->Count(zinput::kMouseWheel), 1);  // the Shift turn went on to the window
  struct KeyCase {
    int32_t key;
    uint8_t modifiers;
    int32_t value;
  } keys[] = {{38, 0, 122}, {38, zinput::kCtrl, 123}, {37, 0, 113}, {40, zinput::kCtrl, 112},
              {35, 0, 249}, {36, 0, 0}};
  for (const KeyCase& k : keys) {
    Key("knob", k.key, k.modifiers);
    EXPECT_EQ(*v.value, k.value) << k.key;
  }
}

TEST_F(KnobEditing, CyclingWrapsBothWays) {
  static const char* const kModes[] = {"Low", "Band", "High"};
  // The list starts at its last entry, index 2, so the first click already has to wrap to 0, and
  // the step back then wraps from 0 to 2.
  ZLiteralListParamValue mode(kModes, 3, nullptr, 2);
  Make(&mode);
  knob->editFlags |= ZParamControl::kClickCycles;
  // With the flag set, the plain right release below would open the parameter menu.
  knob->moreFlags &= uint8_t(~ZValueControl::kParameterMenu);
  Press();
  Release();
  EXPECT_EQ(*mode.value, 0);
  // Ctrl+right press steps back; a plain release then leaves the value alone.
  Mouse(zmsg::kRightDown, "knob", {}, zinput::kCtrl | zinput::kRightButton);
  Mouse(zmsg::kRightUp, "knob", {}, 0);
  EXPECT_EQ(*mode.value, 2);
  // One change for the click and one for the step back; the release adds none.
  EXPECT_EQ(changes.count, 2);
}

TEST_F(KnobEditing, TheKnobsLabelNamesItAndItsTextLiesRightOfTheSquare) {
  ZIntParamValue v(0, 0, 10);
  Make(&v);
  ZContentRef label;
  ZContentRef::FromText(label, ZString("Resonance"), 0);
  knob->SetLabel(label);
  const int32_t before = knob->GetLabelContentHandle()->RefCount();
  {
    // Holding a copy raises the count by exactly one and points to the same content, so
    // GetLabelContent shares the label and does not clone it.
    ZContentRef shared = knob->GetLabelContent();
    EXPECT_EQ(knob->GetLabelContentHandle()->RefCount(), before + 1);
    EXPECT_EQ(shared.Get(), knob->GetLabelContentHandle()->Get());
    EXPECT_EQ(shared.Get()->textAlignment, 25);
  }
  EXPECT_EQ(label.Get()->textAlignment, 0);  // the caller's content stays as it was
  EXPECT_EQ(knob->GetDisplayName().ToUtf8(), "Resonance");
  // The knob is 40 high: its square ends at x 40.
  EXPECT_FALSE(knob->HitsValueText({40, 10}));
  // Column 40 still belongs to the square and 41 is the first of the text. The rows end at 39, so
  // y 40 misses.
  EXPECT_TRUE(knob->HitsValueText({41, 10}));
  EXPECT_FALSE(knob->HitsValueText({41, 40}));  // below the control
  // A new drag step starts without the old remainder.
  knob->SetDragStep(10);
  Press();
  Move({0, -1});
  // One pixel is 4 units, too few for a step of 10, so all 4 remain. Setting the same step of 10
  // again is enough to drop them.
  EXPECT_EQ(knob->DragRemainder(), 4);
  Release();
  knob->SetDragStep(10);
  EXPECT_EQ(knob->DragRemainder(), 0);
}

// The panel starts without a layout, so the first call has to add the grid. The second must find
// and reuse it, or the two knobs would end up in separate grids.
TEST_F(ValueControls, CreateKnobSpansTwoColumnsOfANewGrid) {
  auto* panel = new ZControl(w, ZString("panel"));
  ZContentRef label;
  ZContentRef::FromText(label, ZString("Gain"), 0);
  ZIntParamValue v(0, 0, 10);
  ZKnob* knob = CreateKnob(panel, label, ZString("gain"), &v, false);
  ASSERT_EQ(panel->Layouts().size(), 1u);
  EXPECT_NE(dynamic_cast<ZGridLayout*>(panel->Layouts()[0]), nullptr);
  // Only the low 16 bits of the parameter are compared; they hold the two columns the knob spans.
  EXPECT_EQ(knob->layoutParameter & 0xFFFF, 2);
  EXPECT_EQ(knob->GetLabelContent().GetText().ToUtf8(), "Gain");
  EXPECT_EQ(knob->ControlType(), 14);
  // A second knob joins the same layout.
  CreateKnob(panel, label, ZString("gain2"), &v, false);
  EXPECT_EQ(panel->Layouts().size(), 1u);
  EXPECT_EQ(panel->Layouts()[0]->Controls().Count(), 2);
}

}  // namespace
