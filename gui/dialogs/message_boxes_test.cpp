// The message boxes answered by every way a box can end, their look while they
// run, and the forced cursor they clear.
#include "gui/dialogs/message_boxes.h"

#include <functional>

#include <gtest/gtest.h>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/styles/style_sheet_testing.h"
#include "gui/window/gui_globals.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 24);
  return c;
}

struct Boxes : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  Boxes() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
  // Runs fn with the script, calling look once on the box while it runs.
  template <class Fn>
  auto Run(std::vector<ZScriptStep> steps, Fn fn, std::function<void(ZMessageWindow*)> look = nullptr) {
    bed.Script(std::move(steps));
    if (look) {
      auto scripted = bed.backend->onIdle;
      bed.backend->onIdle = [this, scripted, look, done = false]() mutable {
        if (!done)
          if (auto* box = dynamic_cast<ZMessageWindow*>(bed.ws->ControlOf(bed.backend->ActiveWindow()))) {
            done = true;
            look(box);
          }
        scripted();
      };
    }
    try {
      return fn();
    } catch (const ZException& e) {
      ADD_FAILURE() << "ZException: " << e.message.ToUtf8();
      return decltype(fn())();
    }
  }
};

// Each way to end each box, and the answer it gives.
TEST_F(Boxes, EveryEndingGivesTheAnswerOfItsBox) {
  using S = ZScriptStep;
  const S esc = S::Key(27), enter = S::Key(13), close = S::CloseBox();
  struct Case {
    const char* name;
    std::function<int32_t(ZControl*)> ask;
    std::vector<S> steps;
    int32_t expected;
  };
  auto question = [](bool yesDefault) {
    return [yesDefault](ZControl* p) { return int32_t(AskQuestion(p, Text("Go on?"), yesDefault, ZString(), false)); };
  };
  // The question's answer, 2 when it tells that no button gave it.
  auto closable = [](bool yesDefault) {
    return [yesDefault](ZControl* p) {
      bool closed = false;
      const bool yes = AskQuestion(p, Text("Go on?"), yesDefault, ZString(), false, &closed);
      return closed ? 2 : int32_t(yes);
    };
  };
  auto ignore = [](int32_t d) { return [d](ZControl* p) { return AskYesNoIgnore(p, Text("Merge?"), d, ZString()); }; };
  auto cancel = [](uint32_t d) { return [d](ZControl* p) { return AskYesNoCancel(p, Text("Save?"), d, ZString()); }; };
  auto choice = [](ZControl* p) { return AskChoice(p, Text("Which?"), Text("A"), Text("B"), 0, ZString()); };
  auto three = [](ZControl* p) {
    return AskChoiceOfThree(p, Text("Which?"), Text("A"), Text("B"), Text("C"), 2, ZString());
  };
  auto notice = [](void (*f)(ZControl*, const ZContentRef&, const ZString&)) {
    return [f](ZControl* p) {
      f(p, Text("Done."), ZString());
      return 0;
    };
  };
  const std::vector<Case> cases = {
      {"question: Yes", question(false), {S::Press("Yes")}, 1},
      {"question: No", question(true), {S::Press("No")}, 0},
      {"question: Enter takes No, the default", question(false), {enter}, 0},
      {"question: Enter takes Yes, the default", question(true), {enter}, 1},
      {"question: Escape is No, whatever the default", question(true), {esc}, 0},
      {"question: the close box is No", question(true), {close}, 0},
      {"question: No is an answer", closable(false), {S::Press("No")}, 0},
      {"question: Yes is an answer", closable(false), {S::Press("Yes")}, 1},
      {"question: Enter is an answer", closable(false), {enter}, 0},
      {"question: Escape is none", closable(false), {esc}, 2},
      {"question: the close box is none", closable(true), {close}, 2},
      {"ignore: Yes", ignore(1), {S::Press("Yes")}, 1},
      {"ignore: No", ignore(0), {S::Press("No")}, 0},
      {"ignore: Ignore", ignore(1), {S::Press("Ignore")}, -1},
      {"ignore: Enter on No", ignore(1), {enter}, 0},
      {"ignore: Enter on Ignore", ignore(7), {enter}, -1},
      {"ignore: Escape, as the close box, takes the default Yes", ignore(0), {esc}, 1},
      {"ignore: Escape takes the default Ignore", ignore(2), {esc}, -1},
      {"ignore: the close box takes the default No", ignore(1), {close}, 0},
      {"ignore: the close box takes the default Ignore", ignore(2), {close}, -1},
      {"cancel: Yes", cancel(0), {S::Press("Yes")}, 3},
      {"cancel: No", cancel(1), {S::Press("No")}, 4},
      {"cancel: Cancel", cancel(0), {S::Press("Cancel")}, 2},
      {"cancel: Enter on No", cancel(0), {enter}, 4},
      {"cancel: Enter on Yes", cancel(1), {enter}, 3},
      {"cancel: Enter on Cancel", cancel(2), {enter}, 2},
      {"cancel: Escape", cancel(1), {esc}, 2},
      {"cancel: the close box", cancel(1), {close}, 2},
      {"choice: first", choice, {S::Press("A")}, 1},
      {"choice: second", choice, {S::Press("B")}, 2},
      {"choice: Enter", choice, {enter}, 1},
      {"choice: Escape reads as the second", choice, {esc}, 2},
      {"choice: the close box", choice, {close}, 2},
      {"three: first", three, {S::Press("A")}, 1},
      {"three: third", three, {S::Press("C")}, 3},
      {"three: Enter on the third", three, {enter}, 3},
      {"three: Escape", three, {esc}, 2},
      {"three: the close box", three, {close}, 2},
      {"error: Close", notice(ShowErrorMessage), {S::Press("Close")}, 0},
      {"error: Escape", notice(ShowErrorMessage), {esc}, 0},
      {"information: Enter", notice(ShowInformation), {enter}, 0},
      {"information: the close box", notice(ShowInformation), {close}, 0},
      {"information Ok: Ok", notice(ShowInformationOk), {S::Press("Ok")}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.steps, [&] { return c.ask(main); }), c.expected) << c.name;
    EXPECT_FALSE(bed.scriptFailed) << c.name;
    EXPECT_EQ(bed.windows->WindowList().size(), 1u) << c.name << ": the box is gone";
  }

  // A box that could not be shown answers as a cancel: the default for the yes/no
  // boxes with their own default, "No" for the question.
  const std::vector<Case> failed = {{"question", question(true), {}, 0},
                                    {"question, no answer", closable(true), {}, 2},
                                    {"ignore, default Yes", ignore(0), {}, 1},
                                    {"ignore, default No", ignore(1), {}, 0},
                                    {"cancel", cancel(1), {}, 2},
                                    {"choice", choice, {}, 2},
                                    {"three", three, {}, 2}};
  bed.backend->failCreate = true;
  for (const Case& c : failed) EXPECT_EQ(c.ask(main), c.expected) << c.name;
  bed.backend->failCreate = false;
}

TEST_F(Boxes, EmptyTitlesGiveTheDefaultsAndABlankIsKept) {
  struct Case {
    std::function<void(ZControl*, const ZString&)> show;
    const char* title;
    const char* expected;
  };
  const Case cases[] = {
      {[](ZControl* p, const ZString& t) { ShowErrorMessage(p, Text("x"), t); }, "", "Error"},
      {[](ZControl* p, const ZString& t) { ShowInformation(p, Text("x"), t); }, "", "Information"},
      {[](ZControl* p, const ZString& t) { ShowInformationOk(p, Text("x"), t); }, "", "Information"},
      {[](ZControl* p, const ZString& t) { AskQuestion(p, Text("x"), true, t, false); }, "", "Question"},
      {[](ZControl* p, const ZString& t) { AskYesNoCancel(p, Text("x"), 1, t); }, "", "Question"},
      {[](ZControl* p, const ZString& t) { AskChoice(p, Text("x"), Text("A"), Text("B"), 0, t); }, "", "Question"},
      {[](ZControl* p, const ZString& t) { AskQuestion(p, Text("x"), true, t, false); }, " ", " "},
      {[](ZControl* p, const ZString& t) { ShowErrorMessage(p, Text("x"), t); }, "Disk", "Disk"},
  };
  for (const Case& c : cases) {
    std::string seen;
    Run({ZScriptStep::Key(13)}, [&] { c.show(main, ZString::FromUtf8(c.title)); return 0; },
        [&](ZMessageWindow* box) { seen = box->Caption().ToUtf8(); });
    EXPECT_EQ(seen, c.expected) << "title \"" << c.title << "\"";
  }
}

TEST_F(Boxes, TheDefaultButtonHasTheFocusTheBoldFontAndGreen) {
  struct Case {
    std::function<void(ZControl*)> ask;
    int32_t count, focused;
    std::vector<uint32_t> colours;  // 0: the style's own
  };
  const uint32_t g = kDefaultButtonGreen, r = kOtherButtonRed;
  const Case cases[] = {
      {[](ZControl* p) { AskQuestion(p, Text("x"), false, ZString(), false); }, 2, 1, {r, g}},
      {[](ZControl* p) { AskQuestion(p, Text("x"), true, ZString(), false); }, 2, 0, {g, r}},
      {[](ZControl* p) { AskYesNoIgnore(p, Text("x"), 0, ZString()); }, 3, 0, {r, g, 0}},
      {[](ZControl* p) { AskYesNoIgnore(p, Text("x"), 5, ZString()); }, 3, 2, {g, r, 0}},
      {[](ZControl* p) { AskYesNoCancel(p, Text("x"), 0, ZString()); }, 3, 1, {r, g, r}},
      {[](ZControl* p) { AskYesNoCancel(p, Text("x"), 2, ZString()); }, 3, 2, {r, r, g}},
      {[](ZControl* p) { AskChoiceOfThree(p, Text("x"), Text("A"), Text("B"), Text("C"), 1, ZString()); }, 3, 1,
       {r, g, r}},
  };
  for (const Case& c : cases) {
    bool looked = false;
    Run({ZScriptStep::Key(27), ZScriptStep::CloseBox()}, [&] { c.ask(main); return 0; }, [&](ZMessageWindow* box) {
      looked = true;
      for (int32_t i = 0; i < c.count; ++i) {
        ZButton* b = box->buttons[i];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->IsFocused(), i == c.focused) << i;
        EXPECT_EQ(b->fontIndex, i == c.focused ? 1 : 0) << i;
        if (c.colours[i] != 0) EXPECT_EQ(b->Colorize(), c.colours[i]) << i;
      }
      EXPECT_EQ(box->buttons[c.count], nullptr);
      EXPECT_EQ(box->dialogButtons.size(), 1u);
    });
    EXPECT_TRUE(looked);
  }
  // AskYesNoCancel with a default above 2 has none.
  Run({ZScriptStep::Key(27)}, [&] { return AskYesNoCancel(main, Text("x"), 3, ZString()); },
      [&](ZMessageWindow* box) {
        EXPECT_TRUE(box->dialogButtons.empty());
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(box->buttons[i]->Colorize(), r);
      });
}

// The focused button wears the style's accent as a frame, as the focus pictures of
// the other controls do; the green and red of the answers stay the box's own.
TEST_F(Boxes, TheFocusedButtonIsFramedInTheAccent) {
  auto sheet = SheetFixtureStyle(1.0);
  main->SetStyle(sheet.get());
  const auto accentPixels = [&](ZMessageWindow* box, ZControl* b) {
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(box, shot);
    const ZRect& v = b->placement.visibleRect;
    int32_t n = 0;
    for (int32_t y = b->placement.origin.y + v.top; y <= b->placement.origin.y + v.bottom; ++y)
      for (int32_t x = b->placement.origin.x + v.left; x <= b->placement.origin.x + v.right; ++x) {
        if (x < 0 || y < 0 || x >= shot.Width() || y >= shot.Height()) continue;
        const uint32_t p = shot.PixelWord(x, y);
        n += ((p >> 16) & 0xFF) > 230 && ((p >> 8) & 0xFF) > 100 && ((p >> 8) & 0xFF) < 160 && (p & 0xFF) < 40;
      }
    return n;
  };
  for (bool yesDefault : {false, true}) {
    SCOPED_TRACE(yesDefault ? "Yes focused" : "No focused");
    bool looked = false;
    Run({ZScriptStep::Key(27)}, [&] { return AskQuestion(main, Text("Go on?"), yesDefault, ZString(), false); },
        [&](ZMessageWindow* box) {
          looked = true;
          ZButton* focused = box->buttons[yesDefault ? 0 : 1];
          ZButton* other = box->buttons[yesDefault ? 1 : 0];
          const ZRect& v = focused->placement.visibleRect;
          // At least the frame's long sides.
          EXPECT_GE(accentPixels(box, focused), 2 * (v.right - v.left - 8));
          EXPECT_EQ(accentPixels(box, other), 0);
        });
    EXPECT_TRUE(looked);
  }
  main->SetStyle(&style);
}

// A box stands over its owner wherever the owner is, inside the work area.
TEST_F(Boxes, ABoxIsCentredOnItsOwner) {
  main->minClientSize = {400, 300};
  main->placement.minimalSizeValid = false;
  main->RelayoutWindow();
  const ZRect work = bed.ws->GetWindowWorkArea(main);
  struct Case {
    ZPoint ownerAt;
    bool centred;  // else pushed inside the work area
  } cases[] = {{{900, 500}, true}, {{60, 40}, true}, {{work.right - 150, work.bottom - 100}, false}};
  for (const Case& c : cases) {
    bed.ws->MoveWindow(main, c.ownerAt);
    bed.DrainPending();
    const ZRect owner = bed.ws->GetWindowFrameRect(main);
    ZRect box;
    Run({ZScriptStep::Key(13)}, [&] { AskQuestion(main, Text("Go on?"), true, ZString(), false); return 0; },
        [&](ZMessageWindow* b) { box = bed.ws->GetWindowFrameRect(b); });
    ASSERT_FALSE(box.IsEmpty());
    const int32_t dx = (box.left + box.right) / 2 - (owner.left + owner.right) / 2;
    const int32_t dy = (box.top + box.bottom) / 2 - (owner.top + owner.bottom) / 2;
    if (c.centred) {
      EXPECT_LE(std::abs(dx), 1) << c.ownerAt.x;
      EXPECT_LE(std::abs(dy), 1) << c.ownerAt.y;
    } else {
      EXPECT_LE(box.right, work.right);
      EXPECT_LE(box.bottom, work.bottom);
      EXPECT_GT(box.right, owner.left);
    }
  }
}

TEST_F(Boxes, AOneLineMessageWrapsAndTheWidthStopsAt700Units) {
  auto natural = [&](const ZContentRef& c) {
    ZBitmap none;
    ZDrawerToZBitmap drawer(none, main->MakeStyleContext());
    return GetContentSize(c, drawer);
  };
  // Narrow: the message's own width; it still wraps when made narrower.
  ZContentRef narrow = Text("A message a few hundred pixels wide, on one line.");
  const ZPoint narrowSize = natural(narrow);
  ASSERT_GT(narrowSize.x, 150);
  ASSERT_LT(narrowSize.x, 700);
  Run({ZScriptStep::Key(13)}, [&] { ShowInformation(main, narrow, ZString()); return 0; },
      [&](ZMessageWindow* box) {
        EXPECT_EQ(box->info->GetContentRef()->Get()->textAlignment, 8);
        EXPECT_EQ(box->info->placement.clientRect.Width(), narrowSize.x);
      });
  EXPECT_EQ(narrow.Get()->textAlignment, 24) << "the caller's content is not changed";

  std::string words;
  for (int i = 0; i < 40; ++i) words += "wrapping words ";
  ZContentRef wide = Text(words.c_str());
  ASSERT_GT(natural(wide).x, 700);
  Run({ZScriptStep::Key(13)}, [&] { ShowInformation(main, wide, ZString()); return 0; },
      [&](ZMessageWindow* box) {
        ZContentRef shown = *box->info->GetContentRef();
        ZBitmap none;
        ZDrawerToZBitmap drawer(none, box->info->MakeStyleContext());
        const int32_t h = GetContentHeightForWidth(shown, drawer, 700, nullptr);
        EXPECT_GT(h, natural(wide).y);
        EXPECT_EQ(box->info->minClientSize.x, 700);
        EXPECT_EQ(box->info->minClientSize.y, h + 20);
        EXPECT_EQ(box->info->placement.clientRect.Width(), 700);
      });
}

TEST_F(Boxes, NestedBoxesEachRestoreTheCursorTheyFound) {
  g_guiGlobals.cursorOverride = 1;
  int32_t inOuter = 0, afterInner = 0;
  ZFunctionTimer opener;
  opener.fn = [&] {
    inOuter = g_guiGlobals.cursorOverride;
    g_guiGlobals.cursorOverride = 1;  // a handler forced the wait cursor again
    bed.Script({ZScriptStep::Press("Close")});
    ShowInformation(bed.ws->ControlOf(bed.backend->ActiveWindow()), Text("inner"), ZString());
    afterInner = g_guiGlobals.cursorOverride;
    bed.Script({ZScriptStep::Press("Close")});
  };
  opener.Start(5);
  bed.Script({});
  ShowErrorMessage(main, Text("outer"), ZString());
  EXPECT_EQ(inOuter, -1);
  EXPECT_EQ(afterInner, 1);
  EXPECT_EQ(g_guiGlobals.cursorOverride, 1);
  g_guiGlobals.cursorOverride = -1;
}

}  // namespace
