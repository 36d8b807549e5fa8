// The choice window: the clicked alternative's value, its sections side by side,
// and the window without a title.
#include "gui/dialogs/choice_window.h"

#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 24);
  return c;
}

// Gives each test a shown, modeless main window to own the choice window. Members are constructed
// in the order they are declared: fonts reads bed.folders, so bed has to stay above it.
struct Choice : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  Choice() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
};

TEST_F(Choice, TheClickedAlternativeIsTheResultAndReachesTheResultEvent) {
  struct Case {
    ZScriptStep step;
    int32_t expected;
  };
  // The first two rows return values handed to AddChoiceButton; the others come from the Close row
  // (1) and from the close box and key 27 (both 2).
  const Case cases[] = {{ZScriptStep::Press("Download & Install"), 7},
                        {ZScriptStep::Press("Reinstall addon"), 9},
                        {ZScriptStep::Press("Close"), 1},
                        {ZScriptStep::CloseBox(), 2},
                        {ZScriptStep::Key(27), 2}};
  for (const Case& c : cases) {
    // A fresh window for each case keeps one case's result from passing for the next one's.
    ZChoiceWindow w(main, ZString("Addon actions"));
    w.AddSection(Text("Addon"));
    w.AddChoiceButton(Text("Download & Install"), 7);
    w.AddChoiceButton(Text("Reinstall addon"), 9);
    struct Receiver : ZEventReceiver {
      // Starts at -1, a value that no case expects, so an event that never arrives fails the check
      // below.
      int64_t got = -1;
      void On(ZEventArgs24* a) { got = a->value; }
    } receiver;
    w.resultEvent.Connect(&receiver, &Receiver::On);
    // The step is handed over before ShowModal, because that call does not return until the window
    // has closed.
    bed.Script({c.step});
    EXPECT_EQ(w.ShowModal(), c.expected);
    // Lets a result event that is still pending arrive before the receiver is read.
    bed.DrainPending();
    if (c.expected > 2) EXPECT_EQ(receiver.got, c.expected);
    EXPECT_FALSE(bed.scriptFailed);
  }
}

TEST_F(Choice, SectionsStandSideBySideAndAnEmptyTitleGivesNoCaption) {
  ZChoiceWindow w(main, ZString());
  EXPECT_EQ(w.CaptionType(), 0);
  EXPECT_EQ(w.AddChoiceButton(Text("early"), 5), nullptr) << "no section yet";
  ZControl* first = w.AddSection(Text("Plugins"));
  ZButton* a = w.AddChoiceButton(Text("VST3"), 11);
  ZButton* b = w.AddChoiceButton(Text("CLAP"), 12);
  // An empty heading still has to open a column of its own, here with an empty id.
  ZControl* second = w.AddSection(ZContentRef());
  ZButton* c = w.AddChoiceButton(Text("AAX"), 13);
  EXPECT_TRUE(first->Id() == "Plugins");
  EXPECT_TRUE(second->Id().IsEmpty());
  EXPECT_EQ(a->Parent(), first);
  EXPECT_EQ(c->Parent(), second);
  EXPECT_EQ(a->GetContentRef()->Get()->borderX, 8);
  EXPECT_EQ(a->GetContentRef()->Get()->borderY, 2);
  w.modeless = true;
  w.Show();
  w.RelayoutWindow();
  // The second column must start at or after the first one's right edge: with the first at x 10
  // and 100 wide, the bound is 109, so 110 is the smallest x that passes.
  EXPECT_GT(second->placement.position.x, first->placement.position.x + first->placement.size.x - 1);
  EXPECT_EQ(second->placement.position.y, first->placement.position.y);
  EXPECT_GT(b->placement.position.y, a->placement.position.y);
  EXPECT_EQ(b->placement.position.x, a->placement.position.x);

  ZChoiceWindow titled(main, ZString("Select plugin version mode"));
  EXPECT_EQ(titled.CaptionType(), 2);
  EXPECT_TRUE(titled.Caption() == "Select plugin version mode");
}

TEST_F(Choice, AChoiceIsAnIconRowWithItsHelpAndItsClickGivesItsValue) {
  ZChoiceWindow w(main, ZString("Select plugin version mode"));
  EXPECT_EQ(w.AddChoice(ZString("Early"), ZString("help"), 3, 4), nullptr) << "no section yet";
  w.AddSection(Text("Mode"));
  // The ampersand puts a character that is special in markup through the icon row's formatting.
  ZButton* first = w.AddChoice(ZString("Newest & best"), ZString("Uses the newest version."), 3, 21);
  // Covers the other end of the arguments: icon -1 and an empty help text.
  ZButton* second = w.AddChoice(ZString("Oldest"), ZString(), -1, 22);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->GetContentRef()->Get()->Has(ZContent::kRichText)) << "the icon row is rich text";
  EXPECT_EQ(first->GetContentRef()->Get()->borderX, 8);
  EXPECT_TRUE(first->help.text == "Uses the newest version.");
  EXPECT_TRUE(second->help.text.IsEmpty());
  // The rich-text row gives the button no caption to press by: a click at its centre.
  bool stacked = false, clicked = false;
  // Runs from the idle hook because the buttons have to be laid out while ShowModal is still
  // blocking. The clicked flag is set before the mouse input is injected, so a later idle call
  // does not click again.
  bed.backend->onIdle = [&] {
    if (clicked) return;
    clicked = true;
    // The height test keeps buttons without a size from passing as stacked.
    stacked = first->placement.size.y > 0 && second->placement.position.y > first->placement.position.y;
    const ZPoint at = ZGuiTestBed::CenterOf(first);
    bed.backend->InjectMouse(bed.H(&w), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    bed.backend->InjectMouse(bed.H(&w), zmsg::kLeftUp, at.x, at.y, 0);
  };
  EXPECT_EQ(w.ShowModal(), 21);
  EXPECT_TRUE(stacked);
  EXPECT_FALSE(bed.scriptFailed);
}

}  // namespace
