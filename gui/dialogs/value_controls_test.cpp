// The tracker, the switcher, the value entry and step picker, the help nodes and
// the definition keys, driven by injected input on the headless backend.
#include "gui/controls/value_controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/controls/value_panels.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/lists/list_item.h"
#include "gui/window/dialog_buttons.h"
#include "gui/controls/value_popups_p.h"
#include "gui/controls/value_testing.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_settings.h"

namespace {

// Members are built in the order declared and destroyed in reverse, and the order matters: the
// fonts take their folder from the bed, and the style and both scopes are in place before a test
// adds any control. The change counter is the last member and so the first to go, but by then the
// destructor's body has deleted the window and the controls connected to it.
struct Bench {
  explicit Bench(double scale = 1.0) : bed({{{0, 0, 1919, 1079}, {0, 0, 1919, 1039}, scale, true}}) {
    w = bed.NewWindow("w", {100, 100}, {400, 300});
    w->SetStyle(&style);
  }
  // The window and the popups its controls opened go while the style stands.
  ~Bench() {
    // The null check lets a derived fixture delete the window earlier: it clears w afterwards, and
    // the second delete is then skipped here.
    if (w) bed.Delete(w);
  }
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZValueTestStyle style;
  ZValueControlsScope keys;
  ZControlPopupsScope popups;
  ZRecordingWindow* w = nullptr;
  ZChangeCounter changes;
  // Positions and connects a control that the caller has already created under w. The same pointer
  // comes back, so creation and placement fit in one expression.
  template <class T>
  T* Place(T* c, ZRect r) {
    c->placement.position = {r.left, r.top};
    // The rectangle's right and bottom are inclusive, hence the + 1: {10, 10, 209, 29} gives a
    // control 200 wide and 20 high.
    c->placement.size = {r.right - r.left + 1, r.bottom - r.top + 1};
    // The tests aim at fixed pixels, so the size given here has to stand.
    c->autoSize = false;
    // All placed controls share the one counter, so changes.count is a total over the window, not
    // a count for one control.
    c->changeEvent.Connect(&changes, &ZChangeCounter::OnChange);
    return c;
  }
  // Call this after the controls are placed and before anything is injected. Layout is forced and
  // the pending work drained here, so the first record already meets the final geometry.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // A record at a point of the control (from its top-left corner).
  void At(int32_t message, const char* path, ZPoint p, uint8_t modifiers) {
    // The "w/" prefix limits this helper, like Key, to controls inside the window. Popups are
    // addressed by their own id, such as "ValueByText/Editor", so tests inject those records
    // directly.
    ZInputRecord r{message, std::string("w/") + path, p, modifiers};
    r.fromCorner = true;
    bed.Inject({r});
  }
  // Sends the press and the release in one batch with the same modifiers, so no test sees a state
  // with the key still held.
  void Key(const char* path, int32_t key, uint8_t modifiers = 0) {
    bed.Inject({{zmsg::kKeyDown, std::string("w/") + path, {}, modifiers, key},
                {zmsg::kKeyUp, std::string("w/") + path, {}, modifiers, key}});
  }
};

// A tracker 200 wide: its track is the first 170 pixels (x / 169 is the position),
// its value box the last 30. The value 0..169 is the x of the track.
struct Trackers : ::testing::Test, Bench {
  // The controls hold these values unowned: the window goes before they do.
  ~Trackers() override {
    // Bench's own destructor would be too late for this: C++ destroys a derived class's members,
    // here both values, before it runs the base destructor. Clearing w then tells Bench that the
    // window is already gone.
    bed.Delete(w);
    w = nullptr;
  }
  // With a range of 0..169 on a track whose last pixel is x = 169, one pixel is one unit, so a
  // press at x = 50 must give exactly 50.
  ZIntParamValue value{0, 0, 169};
  // Starts at its maximum, so the interval first spans the whole track and its text entry opens
  // with 169.
  ZIntParamValue top{169, 0, 169};
  ZTracker* single = nullptr;
  ZTracker* interval = nullptr;
  Trackers() {
    single = Place(new ZTracker(w, "single", &value, false), {10, 10, 209, 29});
    // Both trackers edit the same first value, and only the interval has a second one. A test that
    // writes to value therefore sets up both controls at once.
    interval = Place(new ZTracker(w, "interval", &value, false, &top, false), {10, 50, 209, 69});
    Show();
  }
};

// Covers the two zones of the control. On the track the press itself sets the value, while in the
// box the press does nothing visible and the release opens the text entry.
TEST_F(Trackers, APressJumpsAndDragsWhileAPressInTheBoxActsOnRelease) {
  At(zmsg::kLeftDown, "single", {50, 5}, zinput::kLeftButton);
  EXPECT_EQ(*value.value, 50);
  EXPECT_EQ(single->DragFlags(), ZTracker::kPositionDrag);
  At(zmsg::kMouseMove, "single", {80, 5}, zinput::kLeftButton);
  EXPECT_EQ(*value.value, 80);
  At(zmsg::kLeftUp, "single", {80, 5}, 0);
  EXPECT_EQ(single->DragFlags(), 0);
  // One change for the press (0 to 50) and one for the move (50 to 80). The release at the same
  // point adds none.
  EXPECT_EQ(changes.count, 2);
  // x = 185 lies past the track's 170 pixels and inside the box, which covers 170 to 199. If the
  // box were treated as track, this press would push the value towards 169 instead of leaving 80.
  At(zmsg::kLeftDown, "single", {185, 5}, zinput::kLeftButton);
  EXPECT_EQ(*value.value, 80);
  EXPECT_EQ(single->OpenPopup(), nullptr);
  At(zmsg::kLeftUp, "single", {185, 5}, 0);
  ASSERT_NE(single->OpenPopup(), nullptr);
  EXPECT_EQ(single->OpenPopup()->Id().ToUtf8(), "ValueByText");
  EXPECT_EQ(*value.value, 80);
}

TEST_F(Trackers, WheelAndKeysStepTheValueAndModifiedWheelsGoToTheParent) {
  *value.value = 50;
  single->SetFocus();
  // Each case starts from the result of the one before, so their order matters. A notch is 120 and
  // moves the value by 4. Half a notch (60) still counts as a whole one: 50 + 4 = 54. Three
  // notches (360) give 54 + 12 = 66, and one notch back gives 62. With Ctrl the value stays at 62.
  struct Case {
    int32_t delta;
    uint8_t modifiers;
    int32_t value;
  } cases[] = {{60, 0, 54}, {360, 0, 66}, {-120, 0, 62}, {120, zinput::kCtrl, 62}};
  for (const Case& k : cases) {
    InjectWheel(bed, single, k.delta, k.modifiers);
    EXPECT_EQ(*value.value, k.value) << k.delta;
  }
  // Only the Ctrl wheel may reach the window. A higher count would mean that the tracker had also
  // passed on wheels it had already used.
  EXPECT_EQ(w->Count(zinput::kMouseWheel), 1);
  // The plain key moves by 10 (62 to 72), and the same key with Ctrl moves by 1 (72 to 73).
  Key("single", 38);
  EXPECT_EQ(*value.value, 72);
  Key("single", 38, zinput::kCtrl);
  EXPECT_EQ(*value.value, 73);
  Key("single", 36);
  EXPECT_EQ(*value.value, 0);
  // Alt+End takes the second value of an interval to its maximum.
  *top.value = 100;
  interval->SetFocus();
  Key("interval", 35, zinput::kAlt);
  EXPECT_EQ(*top.value, 169);
  EXPECT_EQ(*value.value, 0);
}

// The value to return to is the one held before the press (20), not the one the press jumped to
// (100).
TEST_F(Trackers, EscDuringADragRestoresThePressPosition) {
  *value.value = 20;
  At(zmsg::kLeftDown, "single", {100, 5}, zinput::kLeftButton);
  EXPECT_EQ(*value.value, 100);
  // Taken after the press has fired its own change, so the later + 1 counts just the change that
  // Esc causes.
  const int32_t before = changes.count;
  Key("single", 27);
  EXPECT_EQ(*value.value, 20);
  EXPECT_EQ(changes.count, before + 1);
  At(zmsg::kMouseMove, "single", {60, 5}, zinput::kLeftButton);  // the drag goes on
  EXPECT_EQ(*value.value, 60);
  At(zmsg::kLeftUp, "single", {60, 5}, 0);
}

// The box has two entries: a left click opens "ValueByText" for the first value, while a right
// click on an interval opens "EditDialog" for the second.
TEST_F(Trackers, ARightClickInTheBoxAsksForTheSecondValue) {
  *value.value = 10;
  At(zmsg::kRightDown, "interval", {185, 5}, zinput::kRightButton);
  At(zmsg::kRightUp, "interval", {185, 5}, 0);
  ZControl* entry = interval->OpenPopup();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Id().ToUtf8(), "EditDialog");
  // rfind with position 0 matches only at the start, so this checks the caption's prefix and
  // leaves the rest of its text open. On failure the whole caption is printed.
  EXPECT_EQ(entry->Caption().ToUtf8().rfind("Enter new maximum value", 0), 0u) << entry->Caption().ToUtf8();
  auto* edit = dynamic_cast<ZEdit*>(bed.Find("EditDialog/Editor"));
  ASSERT_NE(edit, nullptr);
  // 169 is the second value. Had the dialog been opened for the first value, the text would be 10.
  EXPECT_EQ(edit->Text().ToUtf8(), "169");
  edit->SetText(ZString("150"));
  bed.Inject({{zmsg::kLeftDown, "EditDialog/Ok", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "EditDialog/Ok"}});
  EXPECT_EQ(*top.value, 150);
  EXPECT_EQ(*value.value, 10);
  // This reads the entry after Ok has closed it, so it relies on closing not deleting the object
  // at once.
  EXPECT_FALSE(entry->isOpen);
}

// The right button treats the track as the left one does, with a jump on the press and following
// on the move, but applies it to the second value. The first must stay at 10 throughout.
TEST_F(Trackers, AnIntervalsRightDragMovesOnlyTheSecondValue) {
  *value.value = 10;
  At(zmsg::kRightDown, "interval", {120, 5}, zinput::kRightButton);
  EXPECT_EQ(*top.value, 120);
  At(zmsg::kMouseMove, "interval", {140, 5}, zinput::kRightButton);
  EXPECT_EQ(*top.value, 140);
  At(zmsg::kRightUp, "interval", {140, 5}, 0);
  EXPECT_EQ(*value.value, 10);
  EXPECT_EQ(interval->DragFlags(), 0);
  // The single tracker answers a right click with the right-click rule: Ctrl resets.
  *value.value = 33;
  // The press is on the track at x = 120, yet the value goes from 33 to 0 and not to 120: a
  // tracker with one value has no right-button drag.
  At(zmsg::kRightDown, "single", {120, 5}, zinput::kRightButton | zinput::kCtrl);
  At(zmsg::kRightUp, "single", {120, 5}, zinput::kCtrl);
  EXPECT_EQ(*value.value, 0);
}

struct TrackerScales : ::testing::TestWithParam<double> {};

// A fine drag follows vertical movement, and up increases the value. The start of 1000 in a range
// of 0..5000 leaves room on both sides, so no step in the test is cut off at a limit.
TEST_P(TrackerScales, CtrlAndMiddleDragsGiveFourStepsPerPixelOverTheScale) {
  const double scale = GetParam();
  Bench b(scale);
  ZIntParamValue v(1000, 0, 5000);
  auto* t = b.Place(new ZTracker(b.w, "t", &v, false), {10, 10, 209, 29});
  b.Show();
  // Four steps divided by the scale: 4 at 1.0 and 2 at 2.0. The expression knows just these two
  // cases, so another scale in the suite below needs its own expected number.
  const int32_t perPixel = scale == 1.0 ? 4 : 2;
  b.At(zmsg::kLeftDown, "t", {50, 10}, zinput::kLeftButton | zinput::kCtrl);
  EXPECT_EQ(*v.value, 1000);  // a fine drag does not jump
  EXPECT_EQ(t->DragFlags(), ZTracker::kFineDrag);
  b.At(zmsg::kMouseMove, "t", {50, 9}, zinput::kLeftButton | zinput::kCtrl);
  EXPECT_EQ(*v.value, 1000 + perPixel);
  // Besides going sideways, this move brings y back from 9 to 10, the height of the press. The
  // step gained before must survive that: a result recomputed from the press position alone would
  // fall back to 1000.
  b.At(zmsg::kMouseMove, "t", {70, 10}, zinput::kLeftButton | zinput::kCtrl);  // sideways: nothing
  EXPECT_EQ(*v.value, 1000 + perPixel);
  b.At(zmsg::kLeftUp, "t", {50, 10}, 0);
  b.At(zmsg::kMiddleDown, "t", {50, 10}, zinput::kMiddleButton);
  // Two pixels down from the value the Ctrl drag left. At scale 1.0 that is 1004 - 8 = 996, and at
  // 2.0 it is 1002 - 4 = 998, which is 1000 - perPixel in both cases.
  b.At(zmsg::kMouseMove, "t", {50, 12}, zinput::kMiddleButton);
  EXPECT_EQ(*v.value, 1000 - perPixel);
  b.At(zmsg::kMiddleUp, "t", {50, 12}, 0);
  EXPECT_EQ(t->DragFlags(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, TrackerScales, ::testing::Values(1.0, 2.0));

// --- the switcher --------------------------------------------------------------------

struct Switchers : ::testing::Test, Bench {
  ~Switchers() override {
    // The shape value is a member of this fixture, so the window has to be deleted in this
    // destructor, before that member is destroyed.
    bed.Delete(w);
    w = nullptr;
  }
  static constexpr const char* kOptions[] = {"Sine", "Saw", "Square", "Noise"};
  // The 4 must match the number of entries in kOptions. The value is an index into them, here 0 to
  // 3, and starts at 0.
  ZLiteralListParamValue shape{kOptions, 4, nullptr, 0};
};

// Changes are counted per input and not per option: 120 moves 0 to 1 and 240 moves 1 to 3, which
// makes two changes in all. At the last option the value stays put instead of wrapping round to 0.
TEST_F(Switchers, TheWheelMovesOneOptionPerNotchAndUpStopsAtTheLast) {
  auto* s = Place(new ZValueSwitcher(w, "s", &shape, false, false), {10, 10, 109, 29});
  Show();
  s->SetFocus();
  InjectWheel(bed, s, 120);
  EXPECT_EQ(*shape.value, 1);
  InjectWheel(bed, s, 240);
  EXPECT_EQ(*shape.value, 3);
  EXPECT_EQ(changes.count, 2);
  Key("s", 38);
  EXPECT_EQ(*shape.value, 3);
  EXPECT_EQ(changes.count, 2);  // nothing changed, nothing fired
  Key("s", 40);
  EXPECT_EQ(*shape.value, 2);
  EXPECT_EQ(changes.count, 3);
}

TEST_F(Switchers, TheArrowButtonsStepAndALeftClickOpensThePicker) {
  // The last argument is true here, and this switcher has the two arrow buttons. They are child
  // controls named "Right" and "Left", which is why they can be addressed as "w/s/Right" and
  // "w/s/Left".
  auto* s = Place(new ZValueSwitcher(w, "s", &shape, false, true), {10, 10, 159, 29});
  Show();
  ASSERT_NE(s->ForwardButton(), nullptr);
  EXPECT_EQ(s->ForwardButton()->Id().ToUtf8(), "Right");
  EXPECT_EQ(s->BackButton()->Id().ToUtf8(), "Left");
  bed.Inject({{zmsg::kLeftDown, "w/s/Right", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/s/Right", {}, 0}});
  EXPECT_EQ(*shape.value, 1);
  bed.Inject({{zmsg::kLeftDown, "w/s/Left", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/s/Left", {}, 0}});
  EXPECT_EQ(*shape.value, 0);
  // Ctrl+right click resets (to the default 0 here, after a step away).
  InjectWheel(bed, s, 120);
  At(zmsg::kRightDown, "s", {5, 5}, zinput::kRightButton | zinput::kCtrl);
  At(zmsg::kRightUp, "s", {5, 5}, zinput::kCtrl);
  EXPECT_EQ(*shape.value, 0);
}

// --- the value entry and the step picker ------------------------------------------------

// A time value's entry gets the tempo panel below its edit; a plain number's gets none.
TEST_F(Switchers, TheValueEntryOfATimeGetsTheTempoPanel) {
  // Installs the factory that is already in the slot, so nothing changes yet. What matters is the
  // restore at the end of the test, which keeps the panels registered next from reaching other
  // tests. It has to come before RegisterValuePanels, or the panels' own factory would be the one
  // saved.
  ZSlot<ZParamPopupFactory>::Override restore(g_paramPopupSlot, g_paramPopupSlot.Get());
  RegisterValuePanels();
  ZTimeParamValue attack(0.1, 0.0, 10.0);
  ZIntParamValue gain(5, 0, 100);
  auto* timed = Place(new ZKnob(w, "attack", "Attack", &attack, false), {10, 10, 109, 49});
  auto* plain = Place(new ZKnob(w, "gain", "Gain", &gain, false), {10, 60, 109, 99});
  Show();
  At(zmsg::kLeftDown, "attack", {80, 20}, zinput::kLeftButton);  // on the value text
  At(zmsg::kLeftUp, "attack", {80, 20}, 0);
  ZControl* entry = timed->OpenPopup();
  ASSERT_NE(entry, nullptr);
  // NoteToFrequency is a control of the tempo panel, so finding it shows that the panel was added
  // to the entry.
  EXPECT_NE(entry->FindControlById(ZString("NoteToFrequency")), nullptr);
  bed.Inject({{zmsg::kKeyDown, "ValueByText/Editor", {}, 0, 27}, {zmsg::kKeyUp, "ValueByText/Editor", {}, 0, 27}});
  // The bed's clock is moved by hand, so the pause passes without any real waiting.
  bed.clock.Advance(1000);
  At(zmsg::kLeftDown, "gain", {80, 20}, zinput::kLeftButton);
  At(zmsg::kLeftUp, "gain", {80, 20}, 0);
  entry = plain->OpenPopup();
  ASSERT_NE(entry, nullptr);
  // Finding the editor first gives the next check its meaning: the popup is a proper value entry
  // that lacks the panel, not some other window that would lack it anyway.
  EXPECT_NE(entry->FindControlById(ZString("Editor")), nullptr);
  EXPECT_EQ(entry->FindControlById(ZString("NoteToFrequency")), nullptr);
}

TEST_F(Switchers, TheValueEntryNamesTheParameterAndAcceptsTypedText) {
  ZIntParamValue gain(5, 0, 100);
  auto* knob = Place(new ZKnob(w, "gain", "Gain", &gain, false), {10, 10, 109, 49});
  // Edits the same value as the knob but is given no label, which is what makes the two captions
  // differ below.
  auto* plain = Place(new ZValueButton(w, "plain", &gain, false), {10, 60, 59, 79});
  Show();
  At(zmsg::kLeftDown, "gain", {80, 20}, zinput::kLeftButton);  // on the value text
  At(zmsg::kLeftUp, "gain", {80, 20}, 0);
  ZControl* entry = knob->OpenPopup();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Id().ToUtf8(), "ValueByText");
  EXPECT_EQ(entry->Caption().ToUtf8(), "Enter new value : Gain");
  auto* edit = dynamic_cast<ZEdit*>(bed.Find("ValueByText/Editor"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Text().ToUtf8(), "5");
  // The value's input filter holds: letters never reach the text.
  for (char c : std::string("2a5x0")) bed.Inject({{zmsg::kChar, "ValueByText/Editor", {}, 0, int32_t(c)}});
  // The entry opened with "5", and the result is "250", not "5250", so the first typed character
  // replaced the old text. The a and the x were dropped by the filter.
  EXPECT_EQ(edit->Text().ToUtf8(), "250");
  bed.Inject({{zmsg::kKeyDown, "ValueByText/Editor", {}, 0, 13}, {zmsg::kKeyUp, "ValueByText/Editor", {}, 0, 13}});
  EXPECT_EQ(*gain.value, 100);  // held to the range
  EXPECT_GE(changes.count, 1);
  // Opening another entry closes and deletes the first (once the input pause after a
  // closed popup is over).
  bed.clock.Advance(1000);
  // The mark records the deletion, so the test never has to touch the old entry through a pointer
  // that is no longer valid.
  ZDestroyMark first(entry);
  At(zmsg::kLeftDown, "gain", {80, 20}, zinput::kLeftButton);
  At(zmsg::kLeftUp, "gain", {80, 20}, 0);
  EXPECT_TRUE(first.destroyed);
  ASSERT_NE(knob->OpenPopup(), nullptr);
  // While it is open its owner takes no input; Esc closes it, unchanged.
  bed.Inject({{zmsg::kKeyDown, "ValueByText/Editor", {}, 0, 27}, {zmsg::kKeyUp, "ValueByText/Editor", {}, 0, 27}});
  // OpenPopup still returns the entry after Esc has closed it. A pointer that is not null
  // therefore doesn't prove that a popup is open; isOpen does.
  EXPECT_FALSE(knob->OpenPopup()->isOpen);
  EXPECT_EQ(*gain.value, 100);
  bed.clock.Advance(1000);
  // Without a name the message stands alone; the program's one popup moves over.
  At(zmsg::kLeftDown, "plain", {5, 5}, zinput::kLeftButton | zinput::kShift);
  At(zmsg::kLeftUp, "plain", {5, 5}, zinput::kShift);
  EXPECT_EQ(knob->OpenPopup(), nullptr);
  ASSERT_NE(plain->OpenPopup(), nullptr);
  EXPECT_EQ(plain->OpenPopup()->Caption().ToUtf8(), "Enter new value");
}

// Item lists for the picker's choice of form.
struct PickerList {
  ZStringArray names;
  std::unique_ptr<ZStringListParamValue> value;
  // The prefix decides whether the items share a first word. "Pad " with its space gives "Pad 0",
  // "Pad 1" and so on, which share "Pad", while "P" gives "P0", "P1", which share nothing.
  PickerList(int32_t n, const char* prefix) {
    for (int32_t i = 0; i < n; ++i) {
      std::string t = std::string(prefix) + std::to_string(i);
      names.Add(ZString::FromUtf8(t.c_str()));
    }
    value = std::make_unique<ZStringListParamValue>(&names);
  }
};

// The window needs three things at once: a long list, a shared first word and permission. Twelve
// items get a menu although all begin with "Item", and 40 lose the window when either the word or
// the permission is missing. The menu has one column at 40 items and two at 64, and menuColumns is
// filled in even when the window is chosen.
TEST(StepPicker, TheFormFollowsTheCountTheirWordsAndBitSeven) {
  struct Case {
    const char* what;
    int32_t count;
    const char* prefix;
    bool pickerWindowAllowed;
    bool menu;
    int32_t columns;
  } cases[] = {
      {"12 plain items", 12, "Item ", true, true, 1},
      {"40 sharing a first word", 40, "Pad ", true, false, 1},
      {"40 sharing a first word, bit 7 clear", 40, "Pad ", false, true, 1},
      {"40 without a shared word", 40, "P", true, true, 1},
      {"64 items, bit 7 clear", 64, "Pad ", false, true, 2},
  };
  for (const Case& k : cases) {
    PickerList list(k.count, k.prefix);
    kv::gui_internal::ZStepPickerPlan plan = kv::gui_internal::PlanStepPicker(*list.value, k.pickerWindowAllowed);
    EXPECT_EQ(plan.useMenu, k.menu) << k.what;
    EXPECT_EQ(plan.menuColumns, k.columns) << k.what;
    EXPECT_FALSE(plan.grouped) << k.what;
    EXPECT_EQ(plan.steps.size(), size_t(k.count)) << k.what;
  }
}

// The text before "#" names the group and the text after it is what the button shows. Groups
// appear in the order of their first step, and members holds step indexes, so a button can be
// traced back to the value it sets.
TEST(StepPicker, GroupsMarkedTextsAndShowsTheCurrentStepBoldAndRed) {
  ZStringArray names;
  for (const char* n : {"Drums # Kick", "Drums # Snare", "Bass # Sub", "Keys # Piano"}) names.Add(ZString(n));
  ZStringListParamValue value(&names, nullptr, 1);
  *value.value = 1;
  kv::gui_internal::ZStepPickerPlan plan = kv::gui_internal::PlanStepPicker(value, true);
  EXPECT_TRUE(plan.grouped);
  EXPECT_FALSE(plan.useMenu);  // grouped: the window, whatever the count
  EXPECT_EQ(plan.contents[1].Get()->fontIndex, 1);
  EXPECT_EQ(plan.contents[1].Get()->textColourIndex, 2);
  // -1 is what a step other than the current one carries, so the font is set for the current step
  // alone.
  EXPECT_EQ(plan.contents[0].Get()->fontIndex, -1);
  std::vector<kv::gui_internal::ZStepPickerRow> rows = kv::gui_internal::ArrangePickerRows(plan);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].heading.ToUtf8(), "Drums");
  EXPECT_EQ(rows[0].members, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(rows[1].heading.ToUtf8(), "Bass");
  EXPECT_EQ(rows[2].heading.ToUtf8(), "Keys");
  // The plan's text has lost its group part while the value's has not, so the plan must work on
  // its own contents. Shortening the value's texts would change them for everything else that
  // shows the value.
  EXPECT_EQ(plan.contents[1].GetText().ToUtf8(), "Snare");
  // The value keeps its own texts.
  EXPECT_EQ(value.GetStepContent(1).GetText().ToUtf8(), "Drums # Snare");
}

// Without "#" marks, neighbouring steps with the same first word form a row. "Pad A" to "Pad C"
// become A, B and C under "Pad". "Lead" has no neighbour to share with, so it gets a row with an
// empty heading.
TEST(StepPicker, PlainRowsGatherRunsOfAFirstWordAndDropItFromTheButtons) {
  ZStringArray names;
  for (const char* n : {"Pad A", "Pad B", "Pad C", "Lead", "Bass 1", "Bass 2"}) names.Add(ZString(n));
  ZStringListParamValue value(&names);
  kv::gui_internal::ZStepPickerPlan plan = kv::gui_internal::PlanStepPicker(value, true);
  std::vector<kv::gui_internal::ZStepPickerRow> rows = kv::gui_internal::ArrangePickerRows(plan);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].heading.ToUtf8(), "Pad");
  EXPECT_EQ(rows[0].members, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(rows[1].heading.ToUtf8(), "");  // a single step without a run
  EXPECT_EQ(rows[1].members, (std::vector<int32_t>{3}));
  EXPECT_EQ(rows[2].heading.ToUtf8(), "Bass");
  EXPECT_EQ(plan.contents[0].GetText().ToUtf8(), "A");
  EXPECT_EQ(plan.contents[5].GetText().ToUtf8(), "2");
}

TEST_F(Switchers, AShortListOpensAMenuOfStepsAndAChoiceSetsTheStep) {
  PickerList list(12, "Item ");
  *list.value->value = 4;
  auto* s = Place(new ZValueSwitcher(w, "s", list.value.get(), false, false), {10, 10, 109, 29});
  PickerList wide(64, "Pad ");
  auto* many = Place(new ZValueSwitcher(w, "many", wide.value.get(), false, false), {10, 40, 109, 59});
  // Forces the menu form for this control. It is the case of 64 items with bit 7 clear from the
  // plan test, now run through a real click.
  many->options &= uint8_t(~ZValueControl::kPickerWindow);
  Show();
  At(zmsg::kLeftDown, "s", {5, 5}, zinput::kLeftButton);
  At(zmsg::kLeftUp, "s", {5, 5}, 0);
  // The menu form is fetched through ZDialogRows, whereas the window form is reached through the
  // control's OpenPopup.
  auto* menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetCount(), 12);
  EXPECT_EQ(menu->columnCount, 1);
  EXPECT_EQ(menu->Item(4)->GetContent().Get()->fontIndex, 1);  // the current step, bold and red
  EXPECT_EQ(menu->Item(4)->GetContent().Get()->textColourIndex, 2);
  const ZRect r = menu->GetItemRect(7);
  // Aims at the middle of item 7, so the click doesn't depend on the exact row height or on the
  // menu's borders.
  const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  bed.Inject({{zmsg::kLeftDown, "Menu", at, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "Menu", at, 0, 0, true}});
  EXPECT_EQ(*list.value->value, 7);
  EXPECT_EQ(changes.count, 1);
  bed.clock.Advance(1000);
  At(zmsg::kLeftDown, "many", {5, 5}, zinput::kLeftButton);
  At(zmsg::kLeftUp, "many", {5, 5}, 0);
  menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->GetCount(), 64);
  EXPECT_EQ(menu->columnCount, 2);
  // The menu is held by ZDialogRows and not by this test, so it is closed here before the fixture
  // takes the window down.
  ZDialogRows::CloseContextMenu();
}

// Three steps would be few enough for a menu, but the "#" marks call for the window whatever the
// count.
TEST_F(Switchers, AGroupedPickerWindowSetsTheChosenStep) {
  ZStringArray names;
  for (const char* n : {"Drums # Kick", "Drums # Snare", "Bass # Sub"}) names.Add(ZString(n));
  ZStringListParamValue value(&names);
  auto* s = Place(new ZValueSwitcher(w, "s", &value, false, false), {10, 10, 109, 29});
  Show();
  At(zmsg::kLeftDown, "s", {5, 5}, zinput::kLeftButton);
  At(zmsg::kLeftUp, "s", {5, 5}, 0);
  ZControl* picker = s->OpenPopup();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->Id().ToUtf8(), "StepPicker");
  // The buttons need their places before a record can hit one, so layout is forced and the pending
  // work drained first.
  picker->RelayoutWindow();
  bed.DrainPending();
  // A button's id is its step index, counted over the whole list and not within its group: 2 is
  // "Bass # Sub".
  bed.Inject({{zmsg::kLeftDown, "StepPicker/2", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "StepPicker/2", {}, 0}});
  EXPECT_EQ(*value.value, 2);
  EXPECT_EQ(changes.count, 1);
}

// --- help and definition keys ---------------------------------------------------------------

std::vector<std::string> HelpLines(ZControl* c, std::string* name = nullptr, std::string* description = nullptr) {
  ZDataItem node("help");
  c->GetHelpText(node);
  std::vector<std::string> lines;
  for (ZDataItem* i = node.FirstSubItem(); i; i = i->Next())
    if (i->Name().EqualsNoCase(ZString("controlitem"))) lines.push_back(i->Value().AsString().ToUtf8());
  if (name) *name = node.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8();
  if (description) *description = node.GetAttributeText(ZHashedKey("control"), ZString()).ToUtf8();
  return lines;
}

TEST_F(Switchers, TheHelpNodesNameEachControlAndListItsUsage) {
  ZIntParamValue a(0, 0, 10), b(5, 0, 10);
  std::string name, description;
  // The controls in this test are neither placed nor shown, since the help text is read straight
  // from the control.
  auto* knob = new ZKnob(w, "k", "K", &a, false);
  std::vector<std::string> lines = HelpLines(knob, &name, &description);
  // An ASSERT and not an EXPECT, because the lines are indexed next and a shorter list would be
  // read past its end.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "<control>Click and drag using the left mouse button</control> to change the value.");
  EXPECT_EQ(lines[6],
            "<control>Alt + press then release</control> measures the time between the press and the release and "
            "applies it as time/frequency tap. Usable only for certain values of course.");
  EXPECT_EQ(name, "Knob");
  EXPECT_EQ(description, "Knob simulates physical knobs used to edit various values.");
  HelpLines(new ZVerticalSlider(w, "v", &a, false), &name);
  EXPECT_EQ(name, "Value button");  // as the help names it
  HelpLines(new ZValueButton(w, "vb", &a, false), &name);
  EXPECT_EQ(name, "Value button");
  lines = HelpLines(new ZValueSwitcher(w, "s", &shape, false, false), &name, &description);
  EXPECT_EQ(name, "Switcher");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "<control>Up</control> and <control>Down</control> arrow keys, <control>buttons</control> in the control "
            "and <control>mouse-wheel</control> increase or decrease the value.");
  auto* tracker = new ZTracker(w, "t", &a, false);
  lines = HelpLines(tracker, &name);
  EXPECT_EQ(name, "Tracker");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5],
            "<control>Shift + left mouse button or double-click</control> lets you edit the value as text. You can use "
            "the virtual keyboard or type on your computer keyboard.");
  tracker->options &= uint8_t(~ZValueControl::kTextEditing);
  EXPECT_EQ(HelpLines(tracker).size(), 6u);
  auto* range = new ZTracker(w, "r", &a, false, &b, false);
  lines = HelpLines(range, &name);
  EXPECT_EQ(name, "Interval tracker");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "<control>Click and drag using the right mouse button</control> to change the top limit.");
  range->options &= uint8_t(~ZValueControl::kTextEditing);
  // Turning text editing off removes two lines here, 8 down to 6, but just one from the plain
  // tracker, 7 down to 6.
  EXPECT_EQ(HelpLines(range).size(), 6u);
}

// Builds its own bed instead of using Bench because the window comes from a definition. The
// declarations keep the same order, and the scopes stand before the definition is read, so its
// keys are known by then.
TEST(ValueControlKeys, EachKeyBuildsItsControlWithItsValues) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZValueTestStyle style;
  ZValueControlsScope keys;
  ZControlPopupsScope popups;
  bed.WindowFromDefinition<ZRecordingWindow>(R"(<w id="keys"><vertical>
        <tracker id="tracker"><value type="int" min="0" max="10" value="4"/><maxvalue type="int" min="0" max="10" value="6"/></tracker>
        <vtracker id="vtracker"><value type="int" min="0" max="10"/></vtracker>
        <rotator id="rotator" label="Mix"><value type="int" min="0" max="10"/></rotator>
        <knob id="knob" label="Gain"><value type="int" min="0" max="10"/></knob>
        <valuebutton id="valuebutton"><value type="int" min="0" max="10"/></valuebutton>
        <switcher id="switcher"><value type="int" min="0" max="3"/></switcher>
        <selector id="selector"><item>One</item><item>Two</item></selector>
      </vertical></w>)",
                                             "keys", {100, 100}, {16, 16}, true, &style);
  // The type numbers are written out as literals, so renumbering a control type makes this test
  // fail.
  struct Case {
    const char* path;
    int32_t type;
  } cases[] = {{"keys/tracker", 11}, {"keys/vtracker", 12}, {"keys/rotator", 13}, {"keys/knob", 14},
               {"keys/valuebutton", 19}, {"keys/switcher", 18}, {"keys/selector", 20}};
  for (const Case& k : cases) {
    // The cast gives null both when nothing was found at the path and when the key built some
    // other class, so one check covers both.
    auto* c = dynamic_cast<ZValueControl*>(bed.Find(k.path));
    ASSERT_NE(c, nullptr) << k.path;
    EXPECT_EQ(c->ControlType(), k.type) << k.path;
    // The selector (type 20) is exempt because its definition lists items and has no value
    // element.
    if (k.type != 20) EXPECT_NE(c->Value(), nullptr) << k.path;
  }
  auto* tracker = static_cast<ZValueControl*>(bed.Find("keys/tracker"));
  ASSERT_NE(tracker->SecondValue(), nullptr);
  // With a second value present, the painted text joins both, lower one first.
  EXPECT_EQ(tracker->GetPaintContent(nullptr, {0, 0}).GetText().ToUtf8(), "4 .. 6");
  EXPECT_EQ(static_cast<ZKnob*>(bed.Find("keys/knob"))->GetLabelContent().GetText().ToUtf8(), "Gain");
  EXPECT_EQ(static_cast<ZKnob*>(bed.Find("keys/rotator"))->fontIndex, 4);
  EXPECT_EQ(bed.Find("keys/vtracker")->minClientSize.y, 80);
  EXPECT_EQ(static_cast<ZSelector*>(bed.Find("keys/selector"))->Items().size(), 2u);
  // The definition says nothing about buttons, so a switcher built from its key has them by
  // default.
  EXPECT_NE(static_cast<ZValueSwitcher*>(bed.Find("keys/switcher"))->ForwardButton(), nullptr);
}

}  // namespace
