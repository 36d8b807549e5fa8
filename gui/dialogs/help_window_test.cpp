// The help windows: their buttons, what each way of closing them answers, and the F1
// page maximized from its caption.
#include "gui/dialogs/help_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 8);
  return c;
}

// A main window in the flat style for the help windows to open over. The bed is declared first
// because the fonts take their folder from it, and it is destroyed last.
struct Help : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  Help() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
  // The button captions of the shown page from left to right.
  std::vector<std::string> Row() {
    // Sorting pairs compares the x position first, so the order on screen decides and not the
    // order of the children. No open page gives an empty row.
    std::vector<std::pair<int32_t, std::string>> buttons;
    if (ZControl* page = bed.Find("help"))
      for (ZControl* c : page->Children())
        if (auto* b = dynamic_cast<ZButton*>(c))
          buttons.push_back({b->placement.position.x, b->GetContentRef()->Get()->Text().ToUtf8()});
    std::sort(buttons.begin(), buttons.end());
    std::vector<std::string> out;
    for (auto& b : buttons) out.push_back(b.second);
    return out;
  }
};

// Counts before it throws, so a failed call is counted too.
struct Writer : ZDocumentationWriter {
  int32_t calls = 0;
  bool fail = false;
  void ShowInWebBrowser(ZControl*) override {
    ++calls;
    if (fail) ZException::Throw("The browser could not be started.");
  }
};

TEST_F(Help, ThePageWithAndWithoutTheTourAndWhatEachButtonAnswers) {
  Writer writer;
  // The override is declared after the writer and so ends before it, leaving no slot that points
  // to a dead object.
  ZSlot<ZDocumentationWriter>::Override use(g_documentationWriterSlot, &writer);
  struct Case {
    bool withTour;
    ZScriptStep step;
    bool result, tour;
    std::vector<std::string> row;
  };
  const std::vector<std::string> both = {"Display in web browser", "Interactive tour", "Close"};
  const std::vector<std::string> one = {"Display in web browser", "Close"};
  const Case cases[] = {
      {true, ZScriptStep::Press("Display in web browser"), true, false, both},
      {true, ZScriptStep::Press("Interactive tour"), false, true, both},
      {true, ZScriptStep::Press("Close"), false, false, both},
      {true, ZScriptStep::CloseBox(), false, false, both},
      {false, ZScriptStep::Press("Display in web browser"), true, false, one},
      {false, ZScriptStep::Press("Close"), false, false, one},
  };
  for (const Case& c : cases) {
    std::vector<std::string> row;
    bed.Script({c.step});
    auto scripted = bed.backend->onIdle;
    // Wraps the script's handler, which is captured by value because onIdle itself is being
    // replaced. The row has to be read before the script runs, since its step closes the page;
    // once filled, it is not read again.
    bed.backend->onIdle = [&, scripted] {
      if (row.empty()) row = Row();
      scripted();
    };
    // Starts as the opposite of what is expected, so a call that never writes it fails the check.
    bool tour = !c.tour;
    EXPECT_EQ(ShowHelpPage(main, Text("<b>Help</b>"), ZString("Knob"), false, c.withTour ? &tour : nullptr), c.result);
    if (c.withTour) EXPECT_EQ(tour, c.tour);
    EXPECT_EQ(row, c.row);
    EXPECT_FALSE(bed.scriptFailed);
  }
  // Two of the six cases press the browser button, one with and one without the tour; the other
  // ways of closing must not reach the writer.
  EXPECT_EQ(writer.calls, 2);

  // A failing writer is reported in an error box.
  writer.fail = true;
  // The first press closes the page and the second closes the error box that follows. The answer
  // is still true, because the button was pressed.
  bed.Script({ZScriptStep::Press("Display in web browser"), ZScriptStep::Press("Close")});
  EXPECT_TRUE(ShowHelpPage(main, Text("x"), ZString(), true, nullptr));
  EXPECT_EQ(writer.calls, 3);
  EXPECT_FALSE(bed.scriptFailed);
}

// The Close case matters most: its row ends with the same result as Ok, so only the okCancel
// argument tells them apart.
TEST_F(Help, TheHelpWindowIsTrueOnlyForOk) {
  struct Case {
    bool okCancel;
    ZScriptStep step;
    bool result;
  };
  const Case cases[] = {{true, ZScriptStep::Press("Ok"), true},
                        {true, ZScriptStep::Press("Cancel"), false},
                        {true, ZScriptStep::CloseBox(), false},
                        {false, ZScriptStep::Press("Close"), false}};
  for (const Case& c : cases) {
    std::string title;
    bool scrolls = false;
    bed.Script({c.step});
    auto scripted = bed.backend->onIdle;
    // Title and scrolling are read while the window is open and kept in locals, because it is gone
    // by the time the call returns. The script runs last as its step closes the window.
    bed.backend->onIdle = [&, scripted] {
      if (ZControl* w = bed.Find("help")) title = w->Caption().ToUtf8();
      // The page is the information viewer: its text scrolls with the wheel alone.
      if (auto* v = dynamic_cast<ZScrollerContainer*>(bed.Find("help/viewer"))) scrolls = v->wheelWithoutModifier;
      scripted();
    };
    EXPECT_EQ(ShowHelpWindow(main, Text("Update available"), ZString(), c.okCancel, ZContentRef(), ZContentRef()),
              c.result);
    EXPECT_EQ(title, "Information");
    EXPECT_TRUE(scrolls);
    EXPECT_FALSE(bed.scriptFailed);
  }
}

// A page far taller than half the screen.
struct LongPage : ::testing::Test {
  // Set up like the fixture above, but with a style for scroll bars and 200 numbered paragraphs
  // plus a last sentence as the page.
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZScrollBarTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  ZContentRef content;
  LongPage() {
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(&style);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
    std::string markup;
    for (int i = 0; i < 200; ++i)
      markup += "<p>Paragraph " + std::to_string(i) + " says what the control does, at a length that wraps it.";
    markup += "<p>The last sentence.";
    SetRichText(content.MakeWritable(), ZString::FromUtf8(markup.c_str()));
  }
};

// The whole text is in the page and shows by scrolling; the wheel and the keys move
// the text, not only the bar (a text painted into the part of it that shows would
// stay put, cut off at the view's end).
TEST_F(LongPage, TheWholeTextScrollsByTheWheelAndTheKeys) {
  // Filled in by the idle handler once the page is open. The lambdas below capture them by
  // reference, so the steps can be built before any of these controls exist.
  ZScrollerContainer* viewer = nullptr;
  ZControl* text = nullptr;
  ZControl* help = nullptr;
  // The viewer's text area as presented, the scroll bar left out.
  auto shown = [&] {
    // Reads the presented screen rather than the controls' state. The columns end one pixel left
    // of the scroll bar; otherwise the moving bar alone would make two pictures differ.
    const ZBitmap& screen = bed.backend->Screen(bed.H(help));
    const ZRect& v = viewer->placement.visibleRect;
    const ZPoint o = viewer->placement.origin;
    const int32_t right = viewer->VerticalBar()->placement.origin.x - 1;
    std::vector<uint32_t> px;
    for (int32_t y = o.y + v.top; y <= o.y + v.bottom; ++y)
      for (int32_t x = o.x + v.left; x <= right; ++x) px.push_back(screen.ColorAt(x, y).value);
    return px;
  };
  // Zero at the top and negative further down: the bar at 300 means an offset of -300.
  auto offset = [&] { return viewer->Panel()->placement.placementOffset.y; };
  auto key = [&](int32_t code) {
    bed.backend->InjectKey(bed.H(help), zmsg::kKeyDown, code);
    bed.backend->InjectKey(bed.H(help), zmsg::kKeyUp, code);
  };
  std::vector<uint32_t> top, lastShown;
  int32_t lastOffset = 0;
  // The action and its check run in different idle turns, so the window can handle the input and
  // repaint in between.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<void(ZScrollBar*)> check;
  };
  std::vector<Step> steps;
  // Each step moves the text: the offset follows the bar and the pixels change.
  auto moved = [&](const char* what) {
    // Three separate proofs: the panel follows the bar, the offset differs from that before the
    // action, and so do the pixels.
    EXPECT_EQ(offset(), -viewer->VerticalBar()->Position()) << what;
    EXPECT_NE(offset(), lastOffset) << what;
    EXPECT_NE(shown(), lastShown) << what << ": the bar moved but the text did not";
  };
  steps.push_back({"open", [] {}, [&](ZScrollBar* bar) {
                     // Kept for the Home step, which must bring back exactly this picture.
                     top = shown();
                     // Taller than the view, all of it in the page (nothing cut off).
                     ZBitmap none;
                     // The empty bitmap serves only to measure the text with the control's own
                     // style.
                     ZDrawerToZBitmap drawer(none, text->MakeStyleContext());
                     // The edges are inclusive, hence the 1: from 0 to 299 is a width of 300.
                     const int32_t width = text->placement.clientRect.right - text->placement.clientRect.left + 1;
                     EXPECT_GE(text->placement.size.y, GetContentHeightForWidth(content, drawer, width, nullptr));
                     const ZRect& client = viewer->placement.clientRect;
                     // More than two views tall, so that the wheel, Down and Page Down have room
                     // to move before the end is reached.
                     EXPECT_GT(viewer->Panel()->placement.size.y, 2 * (client.bottom - client.top + 1));
                     EXPECT_TRUE(bar->IsEnabled());
                     EXPECT_EQ(bar->Position(), 0);
                   }});
  steps.push_back({"wheel",
                   [&] {
                     // The pointer is put over the text before the wheel turns.
                     const ZPoint at = ZGuiTestBed::CenterOf(text);
                     bed.backend->InjectMouse(bed.H(help), zmsg::kMouseMove, at.x, at.y, 0);
                     bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(help), 0, -240));
                   },
                   [&](ZScrollBar* bar) {
                     moved("wheel");
                   }});
  steps.push_back({"Down", [&] { key(zkey::kDown); }, [&](ZScrollBar*) { moved("Down"); }});
  steps.push_back({"Page Down", [&] { key(zkey::kPageDown); }, [&](ZScrollBar*) { moved("Page Down"); }});
  steps.push_back({"End", [&] { key(zkey::kEnd); }, [&](ZScrollBar* bar) {
                     // The last position leaves one full page in view: with a maximum of 999 and a
                     // page of 200 it is 800, showing 800 to 999.
                     moved("End");
                     // The text's end at the view's bottom.
                     EXPECT_EQ(bar->Position(), bar->Maximum() - bar->PageSize() + 1);
                     const int32_t textBottom = text->placement.origin.y + text->placement.size.y;
                     const ZRect& client = viewer->placement.clientRect;
                     // The panel's origin has already moved by the offset, so subtracting the
                     // offset gives the top of the view again: -700 less -800 is 100. The height
                     // of the client area is then added. The check below allows 10 pixels of
                     // slack.
                     const int32_t viewBottom =
                         viewer->Panel()->placement.origin.y - offset() + client.bottom - client.top + 1;
                     EXPECT_LE(textBottom, viewBottom + 10);
                   }});
  steps.push_back({"Up", [&] { key(zkey::kUp); }, [&](ZScrollBar*) { moved("Up"); }});
  // Comes last and compares the whole picture with the first one, so text drawn at a wrong offset
  // shows up even when the bar reads 0.
  steps.push_back({"Home", [&] { key(zkey::kHome); }, [&](ZScrollBar* bar) {
                     EXPECT_EQ(bar->Position(), 0);
                     EXPECT_EQ(shown(), top) << "back at the top";
                   }});
  // The script's place: the step in hand, the idle turns waited, and whether its action has been
  // done and its check is due.
  size_t next = 0;
  int32_t wait = 0;
  bool acted = false;
  bed.Script({});
  auto scripted = bed.backend->onIdle;
  bed.backend->onIdle = [&] {
    help = bed.Find("help");
    viewer = dynamic_cast<ZScrollerContainer*>(bed.Find("help/viewer"));
    text = bed.Find("help/viewer/static");
    // Until the page and its text exist, and after the last step, turns go straight to the
    // script's own handler.
    if (next < steps.size() && viewer && text) {
      // A few turns of the GUI's timer between steps: the window repaints.
      if (++wait < 5) {
        scripted();
        return;
      }
      wait = 0;
      if (!acted) {
        // The picture for comparison is taken right before the action. The opening step compares
        // with nothing earlier and needs none.
        if (next > 0) {
          lastShown = shown();
          lastOffset = offset();
        }
        // Acts on the fifth turn and checks on the fifth turn after that, as the wait starts again
        // from 0.
        steps[next].act();
        acted = true;
        bed.backend->Wake();
        return;
      }
      // Names the step in any failure reported by its check.
      SCOPED_TRACE(steps[next].what);
      steps[next].check(viewer->VerticalBar());
      acted = false;
      // After the last check a click on Close ends the modal loop, without which ShowHelpPage
      // would not return.
      if (++next == steps.size()) {
        if (ZControl* close = ZGuiTestBed::FindByCaption(help, ZString("Close"))) {
          const ZPoint at = ZGuiTestBed::CenterOf(close);
          bed.backend->InjectMouse(bed.H(help), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
          bed.backend->InjectMouse(bed.H(help), zmsg::kLeftUp, at.x, at.y, 0);
        }
        return;
      }
    }
    scripted();
  };
  ShowHelpPage(main, content, ZString("Help"), false, nullptr);
  // A page that closed early would leave steps undone, and their checks would be missing without a
  // failure of their own.
  EXPECT_EQ(next, steps.size());
  EXPECT_FALSE(bed.scriptFailed);
}

}  // namespace

namespace {

// The F1 page in the program's own style.
struct MaximizedHelp : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  MaximizedHelp() {
    // The style is written into the bed's own folder and built from there at scale 1.0.
    const std::string folder = bed.folders.dir / "styles";
    std::filesystem::create_directories(folder);
    WriteOnyx(folder);
    style = BuildOnyx(folder, 1.0);
    main = bed.NewWindow("main", {100, 100}, {400, 300});
    main->SetStyle(style.get());
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
  ~MaximizedHelp() override {
    // The bed is declared before the style and outlives it, so its windows must let go of the
    // style before it is destroyed. The list is copied so that the loop does not depend on it
    // staying unchanged.
    for (ZControl* w : std::vector<ZControl*>(bed.windows->WindowList())) w->SetStyle(nullptr);
  }
};

// The page maximised lays itself out over the work area, and the next click lands on
// the control that now lies under it: Close, moved down to the new bottom.
TEST_F(MaximizedHelp, MaximizeLaysThePageOutAnewAndTheNextClickHitsWhatIsUnderIt) {
  ZPoint before{0, 0}, after{0, 0}, closeAt{0, 0};
  ZRect area{0, 0, 0, 0};
  bool maximized = false, noFrameButtons = false;
  int32_t turn = 0;
  bed.Script({});
  auto scripted = bed.backend->onIdle;
  bed.backend->onIdle = [&, scripted] {
    ZControl* help = bed.Find("help");
    if (help == nullptr) return scripted();
    // The first turn with the page open measures it and maximises it; the second measures again
    // and clicks. Later turns go to the script.
    if (turn == 0) {
      before = help->placement.size;
      ++turn;
      // A page to read and close draws neither Minimize nor Maximize of its own; the
      // desktop may still maximise it.
      noFrameButtons = bed.Find("help/CaptionPanel/Close") != nullptr &&
                       bed.Find("help/CaptionPanel/Minimize") == nullptr &&
                       bed.Find("help/CaptionPanel/Maximize") == nullptr;
      bed.ws->MaximizeWindow(help);
      return;
    }
    if (turn == 1) {
      ++turn;
      // Read one turn after the request, so the new layout is what gets measured.
      maximized = help->IsMaximized();
      after = help->placement.size;
      area = bed.ws->GetWindowWorkArea(help);
      // Looks only at the page's direct children, so the Close of the caption panel is not
      // mistaken for the one in the button row.
      ZControl* close = nullptr;
      for (ZControl* c : help->Children())
        if (auto* b = dynamic_cast<ZButton*>(c); b && b->GetContentRef()->Get()->Text() == ZString("Close")) close = b;
      // Leaves only this handler when it fails, not the test; the turn has already advanced, so
      // the script takes over.
      ASSERT_NE(close, nullptr);
      // Taken after the maximising, so the click goes to where the button is now and not to its
      // old place.
      closeAt = ZGuiTestBed::CenterOf(close);
      // A plain press at that point of the window, as the mouse gives it.
      bed.backend->InjectMouse(bed.H(help), zmsg::kLeftDown, closeAt.x, closeAt.y, zinput::kLeftButton);
      bed.backend->InjectMouse(bed.H(help), zmsg::kLeftUp, closeAt.x, closeAt.y, 0);
      return;
    }
    scripted();
  };
  // False because Close ended it. Had the click missed, the page would have stayed open for the
  // script to deal with.
  EXPECT_FALSE(ShowHelpPage(main, Text("<b>Help</b> of a knob."), ZString("Knob"), false, nullptr));
  EXPECT_FALSE(bed.scriptFailed) << "the click at the moved Close did not close the page";
  EXPECT_TRUE(noFrameButtons);
  EXPECT_TRUE(maximized);
  // The page fills the work area exactly, in both directions.
  EXPECT_EQ(after, (ZPoint{area.Width(), area.Height()}));
  EXPECT_GT(after.y, before.y);
  // Close sits at the new bottom, below where the page used to end.
  EXPECT_GT(closeAt.y, before.y);
  // The centre of Close lies within 60 pixels of the page's lower edge, so the row moved down with
  // it.
  EXPECT_GT(closeAt.y, after.y - 60);
}

}  // namespace
