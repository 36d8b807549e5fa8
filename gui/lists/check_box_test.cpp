// The check box on the headless backend: the click cycles, radio groups, the right
// click's reset or menu as "RightClickDefault" says, definitions, saved state, the
// state images and a stored state outside 0..2.
#include "gui/controls/check_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/control_help.h"
#include "gui/window/dialog_buttons.h"
#include "gui/factory/object_layout.h"
#include "gui/window/gui_settings.h"
#include "gui/lists/lists_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// One counter serves all boxes of a test, so it counts the events of the whole window and is set
// to 0 where a test needs a fresh count.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

// The order of the members matters: the window is made from the bed and the column from the
// window. The style comes first and so is destroyed last, after the bed whose window uses it.
struct CheckBoxes : ::testing::Test {
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {300, 200});
  ZObjectLayout* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  Changes changes;

  CheckBoxes() { w->SetStyle(&style); }
  // The box has no caption here, so a minimal client size gives it an area to click. The default
  // source holds the state in the box itself; a test passes another to start from a value or to
  // bind a variable.
  ZCheckBox* Add(const char* id, ZBoolSource source = ZBoolSource::Own()) {
    auto* b = new ZCheckBox(w, ZString::FromUtf8(id), ZContentRef(), source);
    b->minClientSize = {60, 16};
    column->AddControlAndResetPlacement(b);
    b->changeEvent.Connect(&changes, &Changes::OnChange);
    return b;
  }
  // Call this after the last Add: the relayout gives the boxes the places that the injected clicks
  // go to.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The press carries the left button as held and the release does not, as with a real mouse.
  void Click(const char* id) {
    const std::string path = std::string("w/") + id;
    bed.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path}});
  }
  // The modifiers stay down through the release, while the right button is set for the press only.
  void RightClick(const char* id, uint8_t mods) {
    const std::string path = std::string("w/") + id;
    bed.Inject({{zmsg::kRightDown, path, {}, uint8_t(mods | zinput::kRightButton)}, {zmsg::kRightUp, path, {}, mods}});
  }
};

TEST_F(CheckBoxes, ClicksCycleThroughTheStatesAndFireAtOnce) {
  ZCheckBox* three = Add("three");
  // This option adds the third state to the cycle; without it a click switches between 0 and 1.
  three->options |= ZCheckBox::kThreeState;
  ZCheckBox* two = Add("two", ZBoolSource::Value(2));
  Show();
  std::vector<int32_t> seen;
  for (int32_t i = 0; i < 3; ++i) {
    Click("three");
    seen.push_back(three->GetState());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(changes.count, 3);
  // A two-state box in the third state goes to 0; Enter and Space toggle as well.
  Click("two");
  EXPECT_EQ(two->GetState(), 0);
  two->SetFocus();
  // 13 is Enter and 32 is Space. Each is sent as a press and a release and must toggle once for
  // the pair.
  bed.Inject({{zmsg::kKeyDown, "w/two", {}, 0, 13}, {zmsg::kKeyUp, "w/two", {}, 0, 13}});
  EXPECT_EQ(two->GetState(), 1);
  bed.Inject({{zmsg::kKeyDown, "w/two", {}, 0, 32}, {zmsg::kKeyUp, "w/two", {}, 0, 32}});
  EXPECT_EQ(two->GetState(), 0);
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(two->GetCursorAt({1, 1}, custom), 4);
}

TEST_F(CheckBoxes, RadioGroupsKeepExactlyOneOn) {
  ZCheckBoxGroup group;
  ZCheckBox* a = Add("a", ZBoolSource::Value(1));
  ZCheckBox* b = Add("b");
  ZCheckBox* c = Add("c");
  for (ZCheckBox* box : {a, b, c}) {
    box->group = &group;
    box->options |= ZCheckBox::kRadio;
    // The test links the box and the group by hand in both directions, since the box needs its
    // group and the group its members to clear the others.
    group.boxes.push_back(box);
  }
  Show();
  // A click on the member that is already on leaves it on: a radio box is switched off by choosing
  // another one, not by itself.
  Click("a");
  EXPECT_EQ(a->GetState(), 1);
  Click("c");
  EXPECT_EQ(a->GetState(), 0);
  EXPECT_EQ(c->GetState(), 1);
  EXPECT_EQ(group.lastSelected, c);
  // A definition's "check" of another member takes the group over.
  ZDataItem node;
  node.SetAttribute(ZHashedKey("check"), ZVariant(int32_t(1)));
  // Reading attributes on a live box acts like a choice, so the group's former member must go off.
  b->ReadAttributes(node);
  EXPECT_EQ(b->GetState(), 1);
  EXPECT_EQ(c->GetState(), 0);
}

TEST_F(CheckBoxes, JoiningAGroupKeepsTheFirstCheckedMember) {
  ZCheckBoxGroup group;
  uint8_t bound = 1;
  ZCheckBox* off = Add("off");
  ZCheckBox* first = Add("first", ZBoolSource::Value(1));
  ZCheckBox* second = Add("second", ZBoolSource::Bind(&bound));
  // The order of joining decides. The unchecked box joins without being selected, the first
  // checked one is kept, and the checked one after it is cleared.
  for (ZCheckBox* box : {off, first, second}) group.Add(box);
  EXPECT_EQ(group.lastSelected, first);
  EXPECT_EQ(off->GetState(), 0);
  EXPECT_EQ(first->GetState(), 1);
  EXPECT_EQ(bound, 0) << "a later checked member is cleared where it keeps its state";
  for (ZCheckBox* box : {off, first, second}) EXPECT_EQ(box->group, &group);
  Show();
  // Being cleared on joining does not bar a box from being chosen later. The click writes 1
  // through the binding and clears the former member.
  Click("second");
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(first->GetState(), 0);
}

TEST_F(CheckBoxes, RightClickResetsOrOpensTheMenuAsTheSettingSays) {
  ZListControlsScope controls;
  ZCheckBox* box = Add("box");
  Show();
  // Ctrl alone swaps the meaning of the right click. With the setting off a plain click opens the
  // menu and Ctrl resets; with it on this is the other way round. Ctrl together with Shift does
  // not swap, so it opens the menu when the setting is off.
  struct Case {
    bool setting;
    uint8_t mods;
    bool resets;
  } cases[] = {{false, 0, false},
               {false, zinput::kCtrl, true},
               {false, uint8_t(zinput::kCtrl | zinput::kShift), false},
               {true, 0, true},
               {true, zinput::kCtrl, false}};
  for (const Case& k : cases) {
    g_guiSettings.rightClickDefault = k.setting;
    // Moves the state away from the default of 0, so that a reset is visible and fires. The
    // counter is cleared only afterwards and so covers just the right click.
    box->SetState(ZBoolSource::Value(1));
    changes.count = 0;
    RightClick("box", k.mods);
    EXPECT_EQ(box->GetState(), k.resets ? 0 : 1) << k.setting << " " << int(k.mods);
    EXPECT_EQ(changes.count, k.resets ? 1 : 0) << k.setting << " " << int(k.mods);
    // Exactly one of the two happens: a reset leaves no menu open, and a menu leaves the state
    // alone.
    EXPECT_EQ(ZDialogRows::ContextMenu() != nullptr, !k.resets) << k.setting << " " << int(k.mods);
    // The open menu would hold the window's input.
    ZDialogRows::ReplaceContextMenu(nullptr);
    bed.RunFor(150);
  }
  // At the default already: nothing fires.
  g_guiSettings.rightClickDefault = true;
  box->SetState(ZBoolSource::Value(0));
  changes.count = 0;
  // The state is 0 and so is the default, so the reset has nothing to change.
  RightClick("box", 0);
  EXPECT_EQ(changes.count, 0);
}

TEST_F(CheckBoxes, TheMenuOffersTheDefaultAndTheHelp) {
  ZListControlsScope controls;
  // Records the controls passed to the help instead of showing anything, so the test can check
  // which one the menu handed over.
  struct RecordingHelp : ZControlHelp {
    std::vector<ZControl*> shown;
    void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
  } help;
  ZSlot<ZControlHelp>::Override useHelp(g_controlHelpSlot, &help);
  ZCheckBox* box = Add("box", ZBoolSource::Value(0));
  box->SetHelp(ZString("Shows the hidden packages."));
  Show();
  // Makes the state differ from the default of 0 that the box was built with; otherwise choosing
  // the default row would change nothing and fire no event.
  box->SetState(ZBoolSource::Value(1));
  // The click has no modifiers, so this opens the menu only while rightClickDefault is off. The
  // result is null when no menu is open or the open one is of another class, which the callers
  // check before using it.
  auto open = [&]() -> ZPopupMenu* {
    bed.RunFor(150);
    RightClick("box", 0);
    return dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  };
  auto choose = [&](ZPopupMenu* menu, int32_t row) {
    // Replacing a menu hides the last one, which holds input back for a moment.
    bed.RunFor(150);
    // The press and release go to the middle of the row, well away from its neighbours. Edges
    // halve with rounding down, which still lies inside the row.
    const ZRect r = menu->GetItemRect(row);
    const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    bed.Inject({{zmsg::kLeftDown, "Menu", at, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "Menu", at, 0, 0, true}});
  };
  ZPopupMenu* menu = open();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetCount(), 2);
  // Opening the menu alone must not reset the box; the state changes only when row 0 is chosen.
  EXPECT_EQ(box->GetState(), 1);
  changes.count = 0;
  choose(menu, 0);
  EXPECT_EQ(box->GetState(), 0);
  EXPECT_EQ(changes.count, 1);
  // Opened anew because the former menu was used up by the choice, so the old pointer must not be
  // reused.
  menu = open();
  ASSERT_NE(menu, nullptr);
  choose(menu, 1);
  // Stops the test if the count is wrong, since the next line indexes the first entry.
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], box);
  // Without a help text the menu has the one row.
  box->SetHelp(ZString());
  menu = open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->GetCount(), 1);
}

TEST_F(CheckBoxes, SourcesStateAndImages) {
  // Values 0 to 2 are kept. Larger ones become 2 up to 127 and 1 from 128 on, where the byte would
  // be negative if read as signed: 200 gives 1 and 7 gives 2. The default state is taken from the
  // same corrected value.
  struct Case {
    uint8_t value, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {127, 2}, {128, 1}, {200, 1}, {255, 1}};
  for (const Case& k : cases) {
    ZCheckBox box(w, ZString("s"), ZContentRef(), ZBoolSource::Value(k.value));
    EXPECT_EQ(box.GetState(), k.want) << int(k.value);
    EXPECT_EQ(box.DefaultState(), k.want) << int(k.value);
  }
  // A bound variable is normalised in place and followed afterwards.
  uint8_t outside = 9;
  ZCheckBox* bound = Add("bound", ZBoolSource::Bind(&outside));
  EXPECT_EQ(outside, 2);
  outside = 0;
  EXPECT_EQ(bound->GetState(), 0);
  // Saved state: "check"; a node without it loads the default, not the current.
  bound->SetDefaultState(1);
  ZDataItem saved;
  bound->SaveState(saved);
  // The fallback of -1 tells a stored 0 from a missing attribute.
  EXPECT_EQ(saved.GetAttributeInt(ZHashedKey("check"), -1), 0);
  ZDataItem empty;
  bound->LoadState(empty);
  // Loading writes through the binding, so the variable itself now has the default.
  EXPECT_EQ(outside, 1);
  EXPECT_THROW(bound->GetStateImage(3), ZException);
  EXPECT_THROW(bound->GetStateImage(-1), ZException);
  // The exception is raised once more to read its message, which EXPECT_THROW does not give access
  // to.
  try {
    bound->GetStateImage(3);
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Invalid checkbox state to get image to.");
  }
  // A valid state without an image of its own gives null and does not throw.
  EXPECT_EQ(bound->GetStateImage(2), nullptr);
}

TEST_F(CheckBoxes, AStoredStateOutsideTheRangePaintsAsTheThird) {
  ZCheckBox* box = Add("box");
  ZContentRef third;
  ZContentRef::FromIcon(third, 5, 24);
  // The image is set for the third state alone, so painting a stored 5 has to settle on state 2 to
  // find it.
  box->SetStateImage(2, third);
  Show();
  // SetState and LoadState store what they are given.
  box->SetState(ZBoolSource::Value(5));
  EXPECT_EQ(box->GetState(), 5);
  EXPECT_EQ(box->PaintedState(), 2);
  // The bitmap has the size of the box, and the clip below covers it whole; its right and bottom
  // edges are inclusive, hence the - 1.
  ZBitmap target;
  target.SetSize(box->placement.size.x, box->placement.size.y);
  ZDrawerToZBitmap drawer(target, box->MakeStyleContext());
  drawer.SetClipRect({0, 0, target.Width() - 1, target.Height() - 1});
  EXPECT_NO_THROW(box->PaintContent(drawer));
  // Lets the window run for a while with the stored state still at 5, in addition to the direct
  // call above.
  EXPECT_NO_THROW(bed.RunFor(50));
}

TEST_F(CheckBoxes, DefinitionAttributes) {
  ZListControlsScope controls;
  bed.WindowFromDefinition(R"(<w id="d"><vertical>
      <checkbox id="a" text="A" threestate="1" default="1" check="1"/>
      <checkbox id="b" text="B" radiobutton="1"/>
    </vertical></w>)",
                           "d", {100, 100}, {16, 16}, true, &style);
  auto* a = dynamic_cast<ZCheckBox*>(bed.Find("d/a"));
  auto* b = dynamic_cast<ZCheckBox*>(bed.Find("d/b"));
  ASSERT_TRUE(a && b);
  // Compared for equality, so the attribute must set this option and no other; the same goes for
  // the radio box below.
  EXPECT_EQ(a->options, ZCheckBox::kThreeState);
  EXPECT_EQ(a->DefaultState(), 1);
  EXPECT_EQ(a->GetState(), 1);
  EXPECT_EQ(b->options, ZCheckBox::kRadio);
  EXPECT_EQ(a->ControlType(), 10);
}

// The box and the gap before the caption grow with the window's scale, so the
// caption never runs into the box the style paints.
struct BoxRecordingStyle : ZFlatTestStyle {
  // Keeps the rectangle of the last box painted, with inclusive edges, and then paints as usual so
  // that the pixels are still there to scan.
  ZRect box{};
  void PaintControlCheckIcon(ZDrawer& d, int32_t state, const ZRect& r) override {
    box = r;
    ZFlatTestStyle::PaintControlCheckIcon(d, state, r);
  }
};

TEST(CheckBoxScale, TheBoxAndTheGapFollowTheScale) {
  // Side and gap are 13 and 4 times the scale, rounded to whole pixels: at 1.5 the side is 19.5,
  // which becomes 20, and the gap is 6.
  struct Case {
    double scale;
    int32_t side, gap;
  } cases[] = {{1.0, 13, 4}, {2.0, 26, 8}, {1.5, 20, 6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scale);
    ZGuiTestBed bed;
    ZTestFonts fonts{bed.folders.dir / "fonts"};
    BoxRecordingStyle style;  // after the fonts: its drawer style holds one
    style.scaleFactor = k.scale;
    ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {300, 200});
    w->SetStyle(&style);
    auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
    ZContentRef caption;
    ZContentRef::FromText(caption, ZString("EFFECTS"), 0x18);
    auto* box = new ZCheckBox(w, ZString("box"), caption, ZBoolSource::Value(1));
    column->AddControlAndResetPlacement(box);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    int32_t width = 0, height = 0;
    box->GetContentSize(width, height);
    // The content must be at least as high as the box, or the box would be cut off when the
    // caption's line is lower.
    EXPECT_GE(height, k.side);

    ZBitmap target;
    target.SetSize(box->placement.size.x, box->placement.size.y);
    // Zeroes the pixels so that a word other than 0 can be taken as painted in the scan below.
    for (int32_t y = 0; y < target.Height(); ++y)
      for (int32_t x = 0; x < target.Width(); ++x) target.PixelWord(x, y) = 0;
    ZDrawerToZBitmap drawer(target, box->MakeStyleContext());
    drawer.SetClipRect({0, 0, target.Width() - 1, target.Height() - 1});
    box->PaintContent(drawer);
    EXPECT_EQ(style.box.right - style.box.left + 1, k.side);
    EXPECT_EQ(style.box.bottom - style.box.top + 1, k.side);
    // The caption's first painted column lies a whole gap right of the box.
    int32_t firstInk = -1;
    // Goes column by column from the box to the right. The break leaves only the loop over the
    // rows; the test of firstInk in the loop's condition then ends the outer one.
    for (int32_t x = style.box.right + 1; x < target.Width() && firstInk < 0; ++x)
      for (int32_t y = 0; y < target.Height(); ++y)
        if (target.PixelWord(x, y) != 0) {
          firstInk = x;
          break;
        }
    ASSERT_GE(firstInk, 0) << "no caption painted";
    EXPECT_GE(firstInk, style.box.right + 1 + k.gap);
    // A glyph may start a little right of its origin, so up to 3 pixels per unit of scale are
    // allowed beyond the gap. At scale 2 the first ink may lie 8 to 14 columns after the one next
    // to the box.
    EXPECT_LE(firstInk, style.box.right + 1 + k.gap + 3 * k.scale) << "the caption stands off its box";
  }
}

}  // namespace
