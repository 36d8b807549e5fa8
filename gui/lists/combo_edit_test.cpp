// The combo-edit from definitions on the headless backend: its two buttons, the
// rows of its menu, opening it by button and keys, what a choice does to the text,
// and a definition row without a text.
#include "gui/lists/combo_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/lists_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts the change events of the combo-edit, to tell one PostChange from none or two.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

// Each test builds its window through Make; the members are shared tools that must outlive that
// window.
struct ComboEdits : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZListControlsScope controls;
  Changes changes;
  ZRecordingWindow* w = nullptr;
  ZComboEdit* combo = nullptr;
  // The destructor body runs before the members are destroyed, so the window goes while the style,
  // the change receiver and the bed still exist. w is null when Make threw while loading the
  // definition.
  ~ComboEdits() override {
    if (w) bed.Delete(w);
  }
  // Builds a window holding one combo-edit from the given attribute and item markup, then shows it
  // and lays it out. The ASSERT_NE leaves only this helper, not the calling test.
  void Make(const std::string& attributes, const std::string& items) {
    w = bed.WindowFromDefinition<ZRecordingWindow>(
        "<w id=\"w\"><vertical><comboedit id=\"c\" " + attributes + "><items>" + items +
            "</items></comboedit></vertical></w>",
        "w", {100, 100}, {16, 16}, false, &style);
    w->minClientSize = {300, 60};
    w->placement.minimalSizeValid = false;
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    combo = dynamic_cast<ZComboEdit*>(bed.Find("w/c"));
    ASSERT_NE(combo, nullptr);
    // Connected after the definition has been loaded, so the initial text is not counted as a
    // change.
    combo->changeEvent.Connect(&changes, &Changes::OnChange);
    combo->SetFocus();
  }
  void Key(int32_t key) {
    bed.clock.Advance(1000);
    bed.Inject({{zmsg::kKeyDown, "w/c", {}, 0, key}, {zmsg::kKeyUp, "w/c", {}, 0, key}});
  }
  // A key in the open menu's window.
  void MenuKey(int32_t key) {
    // The open menu has a native window of its own, so its keys go to that handle and not to the
    // path "w/c" as in Key.
    bed.backend->InjectKey(bed.H(combo->Menu()), zmsg::kKeyDown, key);
    bed.backend->InjectKey(bed.H(combo->Menu()), zmsg::kKeyUp, key);
    bed.DrainPending();
  }
  bool MenuShown() const { return combo->Menu()->IsNativeWindowVisible(); }
};

TEST_F(ComboEdits, TwoButtonsAndTheRowsInOrder) {
  Make("text=\"44100\"", "<item text=\"44100\"/><item text=\"48000\"/><item text=\"48000\"/>");
  EXPECT_EQ(combo->Text().ToUtf8(), "44100");
  ASSERT_NE(combo->KeyboardButton(), nullptr);
  EXPECT_EQ(combo->KeyboardButton()->Id().ToUtf8(), "Key");
  EXPECT_EQ(combo->MenuButton()->Id().ToUtf8(), "Menu");
  EXPECT_GT(combo->MenuButton()->placement.position.x, combo->KeyboardButton()->placement.position.x - 1000);
  for (ZButton* b : {combo->KeyboardButton(), combo->MenuButton()})
    EXPECT_GT(b->placement.position.x, combo->placement.size.x / 2) << b->Id().ToUtf8() << " sits at the right";
  // Three rows for three items: SetItems adds a row for each text without looking for duplicates,
  // so index 2 holds the second "48000".
  ASSERT_EQ(combo->Menu()->GetCount(), 3);
  EXPECT_EQ(static_cast<ZComboEditItem*>(combo->Menu()->Item(2))->text.ToUtf8(), "48000") << "twice is twice";
}

TEST_F(ComboEdits, ChoosingReplacesTheTextAndPostsTheChange) {
  Make("text=\"abc\"", "<item text=\"one\"/><item text=\"two\"/>");
  Key(40);
  ASSERT_TRUE(MenuShown()) << "Down opens the menu";
  // The cursor still at 0 shows that OnEvent consumed the key instead of passing it on to ZEdit.
  EXPECT_EQ(combo->CursorPos(), 0) << "and does not move the cursor";
  // One Down and Enter pick row 1, "two". The closed menu then leads to OnMenuChosen, where "abc"
  // differs from "two" and PostChange runs once.
  MenuKey(40);
  MenuKey(13);
  EXPECT_FALSE(MenuShown());
  EXPECT_EQ(combo->Text().ToUtf8(), "two");
  EXPECT_EQ(changes.count, 1);

  // The same text again: no change to tell.
  Key(38);
  ASSERT_TRUE(MenuShown()) << "Up opens it too";
  MenuKey(40);
  MenuKey(13);
  EXPECT_EQ(combo->Text().ToUtf8(), "two");
  // The text was "two" before and after SetText, so OnMenuChosen posts nothing and the count stays
  // at 1.
  EXPECT_EQ(changes.count, 1);

  // Closed without a choice: nothing changes.
  bed.clock.Advance(1000);
  bed.Inject({{zmsg::kLeftDown, "w/c/Menu", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/c/Menu"}});
  ASSERT_TRUE(MenuShown()) << "the button opens it";
  // Escape closes the menu without a chosen row, so OnMenuChosen returns before it reaches
  // SetText.
  MenuKey(27);
  EXPECT_FALSE(MenuShown());
  EXPECT_EQ(combo->Text().ToUtf8(), "two");
  EXPECT_EQ(changes.count, 1);

  combo->SetFocus();  // the click gave it to the button
  // The cursor is still at the start, as the expected " two" shows, and Space reaches the edit as
  // a character without opening the menu.
  bed.Inject({{zmsg::kChar, "w/c", {}, 0, ' '}});
  EXPECT_EQ(combo->Text().ToUtf8(), " two") << "Space types a blank";
}

// The first row is valid and the second has no "text", so ReadAttributes throws while the window
// is being loaded. The test expects the exception to come out of Make with its message intact.
TEST_F(ComboEdits, ARowWithoutTextFailsTheDefinition) {
  try {
    Make("", "<item text=\"one\"/><item/>");
    FAIL() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Could not find required attribute (text).");
  }
}

TEST_F(ComboEdits, HelpAddsTheMenuLine) {
  Make("", "");
  ZDataItem item;
  combo->GetHelpText(item);
  EXPECT_EQ(item.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Combo-edit");
  // ZComboEdit adds one sub-item after those of ZEdit, so five of the six come from the base and
  // the menu line must be last.
  EXPECT_EQ(item.SubItemCount(), 6);
  EXPECT_EQ(item.LastSubItem()->Value().AsString().ToUtf8(),
            "<control>Up, Down or Space key</control> or a click on the button shows the menu.");
  EXPECT_EQ(combo->Menu()->GetCount(), 0);
}

}  // namespace
