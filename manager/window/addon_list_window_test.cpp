// The addon check list: a row's check box writes its outside flag, the rows compare
// by name without case or accents, and the modal run ends with Ok on an activated row.
#include "manager/window/addon_list_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/list_box.h"
#include "gui/window/top_level_window.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Members are built in the order written, so bed exists before fonts takes its folder.
struct AddonList : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  AddonList() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
  // GetCheckBoxRect gives list coordinates, while the mouse goes to the window, so the list's
  // origin is added: a box from 4 to 20 in a list at 10 is clicked at 22.
  void ClickCheckBox(AddonListWindow& w, int32_t row) {
    const ZRect box = w.list->GetCheckBoxRect(row);
    // A fatal failure returns from this helper only; the calling test goes on with its own checks.
    ASSERT_FALSE(box.IsEmpty());
    const ZPoint at = {w.list->placement.origin.x + (box.left + box.right) / 2,
                       w.list->placement.origin.y + (box.top + box.bottom) / 2};
    bed.backend->InjectMouse(bed.H(w.window), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    bed.backend->InjectMouse(bed.H(w.window), zmsg::kLeftUp, at.x, at.y, 0);
    bed.DrainPending();
  }
};

TEST_F(AddonList, ACheckBoxWritesItsRowsFlagAndNoOther) {
  uint8_t strings = 0, kit = 0;
  AddonListWindow w(main, ZString("Uninstall"), ZString("Uninstall addons"), true);
  w.AddItem(ZString("Strings"), &strings);
  AddonListItem* row = w.AddItem(ZString("Kit"), &kit);
  EXPECT_EQ(bed.Find("Uninstall/List"), w.list);
  // Shown modeless rather than through ShowModal, which would not return to let the test inject
  // its clicks.
  w.window->modeless = true;
  w.window->Show();
  bed.DrainPending();
  EXPECT_FALSE(row->Changed());
  ClickCheckBox(w, 1);
  EXPECT_EQ(kit, 1);
  EXPECT_EQ(strings, 0);
  EXPECT_TRUE(row->Changed());
  // Selection is a choice of its own in ChooseAddonsToUninstall, so a click on the box must leave
  // it alone.
  EXPECT_FALSE(row->GetSelected()) << "checking selects nothing";
  // The second click clears the box, which shows that the flag follows in both directions.
  ClickCheckBox(w, 1);
  EXPECT_EQ(kit, 0);
}

TEST_F(AddonList, RowsCompareByNameIgnoringCaseAndAccents) {
  AddonListItem accented(ZString::FromUtf8("Élan Strings"), nullptr), plain(ZString("elan strings"), nullptr),
      other(ZString("Kit"), nullptr);
  EXPECT_EQ(accented.CompareTo(plain), 0);
  EXPECT_EQ(accented.CompareText(ZString("ELAN STRINGS")), 0);
  // The first letters decide here: E comes before K, with the accent left out of account.
  EXPECT_LT(accented.CompareTo(other), 0);
  EXPECT_GT(other.CompareText(ZString("elan")), 0);
}

TEST_F(AddonList, OkAndAnActivatedRowEndTheRunWithOk) {
  struct Case {
    const char* what;
    bool checks;
    std::vector<ZScriptStep> steps;
    int32_t expected;
  };
  const Case cases[] = {
      {"Ok", true, {ZScriptStep::Press("Ok")}, zmodal::kOk},
      {"Cancel", true, {ZScriptStep::Press("Cancel")}, zmodal::kCancel},
      {"Enter on a row without a check box", false,
       {ZScriptStep::Click("Picker/List"), ZScriptStep::Key(13)}, zmodal::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t flag = 0;
    // Each case gets its own window, so neither the result nor the check box setting of one run
    // carries over.
    AddonListWindow w(main, ZString("Picker"), ZString("Pick"), true);
    w.AddItem(ZString("Kit"), &flag);
    w.list->SetShowChecks(c.checks);
    // Queued first because ShowModal does not return until a step ends the run.
    bed.Script(c.steps);
    EXPECT_EQ(w.ShowModal(), c.expected);
    EXPECT_FALSE(bed.scriptFailed);
    bed.DrainPending();
  }
}

}  // namespace
