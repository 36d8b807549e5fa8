// The help windows: their buttons and what each way of closing them answers.
#include "gui/dialogs/help_window.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 8);
  return c;
}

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
    bed.backend->onIdle = [&, scripted] {
      if (row.empty()) row = Row();
      scripted();
    };
    bool tour = !c.tour;
    EXPECT_EQ(ShowHelpPage(main, Text("<b>Help</b>"), ZString("Knob"), false, c.withTour ? &tour : nullptr), c.result);
    if (c.withTour) EXPECT_EQ(tour, c.tour);
    EXPECT_EQ(row, c.row);
    EXPECT_FALSE(bed.scriptFailed);
  }
  EXPECT_EQ(writer.calls, 2);

  // A failing writer is reported in an error box.
  writer.fail = true;
  bed.Script({ZScriptStep::Press("Display in web browser"), ZScriptStep::Press("Close")});
  EXPECT_TRUE(ShowHelpPage(main, Text("x"), ZString(), true, nullptr));
  EXPECT_EQ(writer.calls, 3);
  EXPECT_FALSE(bed.scriptFailed);
}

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

}  // namespace
