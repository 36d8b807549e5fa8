// The text entry dialogs through the scripted driver: how each way of ending them
// leaves the caller's text, the masked entry, the read-only viewer, the
// information variant and the non-modal editor's one result.
#include "gui/dialogs/text_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/window_questions.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

struct Results : ZEventReceiver {
  // Copies of the texts, since the string in a ZTextResult is valid only while the handler runs.
  std::vector<std::string> texts;
  void OnResult(ZTextResult* r) { texts.push_back(r->text->ToUtf8()); }
};

// Gives each test a shown owner window with a flat style. bed is declared first because fonts and
// owner are made from it, and members are destroyed in reverse order, so it also outlives them.
struct TextDialogs : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* owner = bed.NewWindow("owner", {100, 100}, {300, 200});
  TextDialogs() {
    owner->SetStyle(&style);
    owner->modeless = true;
    owner->Show();
    bed.DrainPending();
  }
  ~TextDialogs() override { bed.Delete(owner); }
};

TEST_F(TextDialogs, OnlyOkChangesTheText) {
  // Each row is one way to end the dialog. Delete empties the edit beforehand, so an accepted
  // dialog yields "" while a refused one must leave "kept".
  struct Case {
    const char* what;
    ZScriptStep end;
    bool answer;
  } cases[] = {
      {"Cancel", ZScriptStep::Click("EditDialog/Cancel"), false},
      {"Escape", ZScriptStep::Key(27), false},
      {"close box", ZScriptStep::CloseBox(), false},
      {"Ok", ZScriptStep::Click("EditDialog/Ok"), true},
      {"Enter in the edit", ZScriptStep::Key(13), true},
  };
  for (const Case& c : cases) {
    bed.clock.Advance(1000);  // clicks of two dialogs make no double click
    ZString text = ZString("kept");
    bed.Script({ZScriptStep::Key(46), c.end});  // Delete: the whole text was selected
    EXPECT_EQ(ShowEditDialog(owner, ZString("Name"), text, true, nullptr, false), c.answer) << c.what;
    EXPECT_EQ(text.ToUtf8(), c.answer ? "" : "kept") << c.what;
    EXPECT_FALSE(bed.scriptFailed) << c.what;
  }
  // Back to back, as a caller asking again does: the second window may take the
  // first one's memory, and the first loop's end must not end it.
  for (int i = 0; i < 2; ++i) {
    bed.clock.Advance(1000);
    ZString text = ZString("same");
    // No Delete here: "Ok" must return true even when the text was not edited.
    bed.Script({ZScriptStep::Click("EditDialog/Ok")});
    EXPECT_TRUE(ShowEditDialog(owner, ZString("Name"), text, false, nullptr, false)) << "Ok with the text unchanged";
    EXPECT_EQ(text.ToUtf8(), "same");
  }
}

TEST_F(TextDialogs, TheWindowsTheyBuild) {
  // Built directly and never shown, so the constructor's work can be checked without a modal loop.
  // The test then owns the window and destroys it.
  auto* masked = new ZTextEditorWindow(owner, ZString("EditDialog"), ZString(), ZString("pw"), true, nullptr, true,
                                       ZTextEditorWindow::kOneLine, false);
  EXPECT_EQ(masked->edit->maskChar, u'#');
  EXPECT_EQ(masked->CaptionType(), 0) << "an empty title: no caption bar";
  EXPECT_EQ(masked->edit->SelectionEnd(), 2147483647) << "the whole text selected";
  EXPECT_NE(masked->FindControlById(ZString("Keyboard")), nullptr);
  ZControl::Destroy(masked);

  auto* viewer = new ZTextEditorWindow(owner, ZString("EditDialogMultiLine"), ZString("View"), ZString("a\nb"),
                                       false, nullptr, false, ZTextEditorWindow::kMultiLine, true);
  EXPECT_TRUE(viewer->edit->IsReadOnly());
  EXPECT_TRUE(viewer->edit->IsMultiLine());
  EXPECT_EQ(viewer->cancelButton, nullptr);
  EXPECT_EQ(viewer->FindControlById(ZString("Cancel")), nullptr);
  // A read-only editor skips the keyboard, unlike the masked one-line editor above.
  EXPECT_EQ(viewer->FindControlById(ZString("Keyboard")), nullptr);
  const ZRect area = bed.ws->GetWindowWorkArea(viewer);
  // At least, not equal: the constructor takes the larger of the quarter and the minimum already
  // set.
  EXPECT_GE(viewer->minClientSize.x, (area.right - area.left + 1) / 4);
  ZControl::Destroy(viewer);
}

TEST_F(TextDialogs, TheInformationVariantUpdatesBothOnOk) {
  ZString name = ZString("Preset"), info = ZString("old");
  // The name edit has the focus when the dialog opens, so Delete empties the name and the
  // information text stays "old".
  bed.Script({ZScriptStep::Key(46), ZScriptStep::Click("EditDialogWithInfo/Ok")});
  EXPECT_TRUE(ShowEditDialogWithInfo(owner, ZString("Save"), name, ZString("Information"), info, true, nullptr,
                                     false));
  EXPECT_EQ(name.ToUtf8(), "");
  EXPECT_EQ(info.ToUtf8(), "old");
  bed.clock.Advance(1000);
  bed.Script({ZScriptStep::Key(46), ZScriptStep::Click("EditDialogWithInfo/Cancel")});
  // The first round emptied name, so it is filled again to show that Cancel keeps it.
  name = ZString("Preset");
  EXPECT_FALSE(ShowEditDialogWithInfo(owner, ZString("Save"), name, ZString("Information"), info, true, nullptr,
                                      false));
  EXPECT_EQ(name.ToUtf8(), "Preset");
}

TEST_F(TextDialogs, TheNonModalResultFiresOnceOnOk) {
  Results results;
  ZTextEditorWindow* w = ShowEditDialogNonModal(owner, ZString("Rename"), ZString("abc"), &results,
                                                &Results::OnResult, true, nullptr, false);
  bed.DrainPending();
  bed.Inject({{zmsg::kLeftDown, "EditDialog/Ok", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "EditDialog/Ok"}});
  // One click on "Ok" gives exactly one entry, with the unedited text.
  EXPECT_EQ(results.texts, (std::vector<std::string>{"abc"}));
  // Closing does not delete a non-modal editor; the test received the pointer and has to destroy
  // it.
  ZControl::Destroy(w);

  bed.clock.Advance(1000);
  w = ShowEditDialogNonModal(owner, ZString("Rename"), ZString("abc"), &results, &Results::OnResult, true, nullptr,
                             false);
  bed.DrainPending();
  bed.Inject({{zmsg::kLeftDown, "EditDialog/Cancel", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "EditDialog/Cancel"}});
  // Still the one entry from the first half, because results is shared by both editors.
  EXPECT_EQ(results.texts.size(), 1u) << "nothing on Cancel";
  ZControl::Destroy(w);
}

TEST_F(TextDialogs, TheAnswererShowsTheseWindows) {
  ZWindowQuestions answerer(owner);
  // Puts the answerer into the global slot for this scope, so the calls below go through
  // g_questionsSlot as a program's own code would.
  ZSlot<ZQuestions>::Override asks(g_questionsSlot, &answerer);
  // What each editor window shows when it first idles.
  std::vector<std::string> seen;
  // Wraps the idle handler in place at the time of the call and runs it after the check, so the
  // scripted steps go on. It is therefore called again after the second Script.
  auto look = [&] {
    auto scripted = bed.backend->onIdle;
    // last lives inside the lambda, which is why the lambda is mutable: repeated idling in the
    // same active window adds one entry, not one per idle.
    bed.backend->onIdle = [this, scripted, &seen, last = ZBackendWindow(0)]() mutable {
      const ZBackendWindow active = bed.backend->ActiveWindow();
      if (auto* w = dynamic_cast<ZTextEditorWindow*>(bed.ws->ControlOf(active)); w && active != last) {
        last = active;
        seen.push_back(w->Id().ToUtf8() + (w->edit->IsReadOnly() ? " read-only" : "") +
                       (w->infoEdit ? " info:" + w->infoEdit->Text().ToUtf8() : ""));
      }
      scripted();
    };
  };
  ZString name = ZString("Preset"), info = ZString("about it");
  bed.Script({ZScriptStep::Key(46), ZScriptStep::Click("EditDialogWithInfo/Ok")});
  look();
  EXPECT_TRUE(g_questionsSlot.Get()->EditTextWithInfo(ZString("Name"), name, ZString("Information"), info));
  EXPECT_EQ(name.ToUtf8(), "");
  EXPECT_EQ(info.ToUtf8(), "about it");
  bed.clock.Advance(1000);
  bed.Script({ZScriptStep::Click("EditDialogMultiLine/Ok")});
  look();
  g_questionsSlot.Get()->ShowText(ZString("Log"), ZString("line 1\nline 2"));
  // The order shows that each question opened its own window, and that only the second was
  // read-only and had no information edit.
  EXPECT_EQ(seen, (std::vector<std::string>{"EditDialogWithInfo info:about it", "EditDialogMultiLine read-only"}));
  EXPECT_FALSE(bed.scriptFailed);
}

}  // namespace
