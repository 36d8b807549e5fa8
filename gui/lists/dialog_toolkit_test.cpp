// Dialog rows built by the real buttons, and the hint markup they show.
#include "gui/lists/dialog_toolkit.h"

#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/hint_markup.h"
#include "gui/controls/static_controls.h"
#include "gui/lists/lists_testing.h"
#include "gui/window/control_testing.h"
#include "gui/controls/controls_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Shared fixture: Dialog creates an empty styled window under the given id, and each test adds its
// own row of buttons.
struct Rows : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZListControlsScope controls;
  ZRecordingWindow* Dialog(const char* id) {
    auto* w = bed.NewWindow(id, {100, 100}, {16, 16});
    w->SetStyle(&style);
    return w;
  }
};

// The index d picks the default button, 0 for Ok and 1 for Cancel. Only that one may enter
// dialogButtons: with d = 1 the list holds just Cancel's control.
TEST_F(Rows, TheDefaultButtonIsTheOneRegistered) {
  for (int32_t d : {0, 1}) {
    auto* w = Dialog(d ? "d1" : "d0");
    ZDialogButton* ok = nullptr;
    ZDialogButton* cancel = ZDialogRows::AddOkCancelButtonRow(w, d, &ok, ZContentRef(), ZContentRef());
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    ASSERT_EQ(w->dialogButtons.size(), 1u) << d;
    EXPECT_EQ(w->dialogButtons[0], (d == 1 ? cancel : ok)->Control()) << d;
    // Cancel keeps the modal value 2 and the height 24 whichever button is the default.
    EXPECT_EQ(static_cast<ZButton*>(cancel->Control())->modalValue, 2);
    EXPECT_EQ(cancel->Control()->minClientSize.y, 24);
    EXPECT_EQ(ok->hint.Get(), nullptr);  // an empty hint leaves none
  }
}

TEST_F(Rows, ACloseRowEndsTheModalRunWithOneAndEnterReachesTheDefaultButton) {
  auto* w = Dialog("dialog");
  ZContentRef hint;
  ZContentRef::FromText(hint, ZString("Closes the window."), 0);
  ZDialogButton* close = ZDialogRows::AddCloseButtonRow(w, hint);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->hint.Get()->Text() == "Closes the window.");
  // The click is scripted before ShowModal, which returns only when the dialog ends. The path
  // "dialog/Close" works because the button's id is its caption.
  bed.Script({ZScriptStep::Click("dialog/Close")});
  EXPECT_EQ(w->ShowModal(), 1);

  auto* second = Dialog("second");
  // Ok is the default here and the caller passes null, as it does not need the Ok button back.
  // Enter must then end the run with 1, the same result as a click on Close above.
  ZDialogRows::AddOkCancelButtonRow(second, 0, nullptr, ZContentRef(), ZContentRef());
  bed.DrainPending();
  bed.Script({ZScriptStep::Key(13)});  // no control has the focus: the window offers it
  EXPECT_EQ(second->ShowModal(), 1);
}

// The title is plain text and gets escaped, so "a<b" turns into "a&lt;b", while the description is
// markup and passes through with its tags. Icon 45 is written by its name, "ok".
TEST(HintMarkup, TitleEscapedIconNamedTextKept) {
  const std::string row =
      FormatHintMarkup(ZString("a<b"), ZString("<i>x</i>"), 45, false).ToUtf8();
  EXPECT_NE(row.find("<b>a&lt;b</b>"), std::string::npos) << row;
  EXPECT_NE(row.find("<alpha value=128><i>x</i></td>"), std::string::npos) << row;
  EXPECT_NE(row.find("<img icon=ok align=center valign=center>"), std::string::npos) << row;

  // With icon -1 the centre tags stay but hold no image, and the last argument, true here, puts a
  // second pair of bold tags round the title.
  const std::string none = FormatHintMarkup(ZString("t"), ZString(""), -1, true).ToUtf8();
  EXPECT_NE(none.find("width=MaxStdIconSizeX fillalpha=50 padding=3><center></center></td>"), std::string::npos)
      << none;
  EXPECT_NE(none.find("<b><b>t</b></b>"), std::string::npos) << none;
}

// The toolkit is used without being registered, since HintContent needs nothing but its arguments.
TEST(HintMarkup, TheToolkitsHintIsARichTextThatParses) {
  ZStandardDialogToolkit kit;
  ZContentRef c = kit.HintContent(ZString("Help"), ZString("Displays information about the control."), 30);
  ASSERT_NE(c.Get(), nullptr);
  EXPECT_TRUE(c.Get()->Has(ZContent::kRichText));
}

}  // namespace
