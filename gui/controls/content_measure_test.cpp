// A content control keeps its last measured size between layouts: whatever changes
// what the measure sees (the content, the font in place or by index, the style's
// metrics, the style itself) must give the size a fresh control measures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/static_controls.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Guards the kept measure against going stale: a control is measured once so that a size is kept,
// one input is changed, and the next answer is compared with that of a control that has never
// measured. The fixture supplies a window, a main style and a second style to switch to, and its
// two helpers do the measuring. The first test runs a table of single changes against the whole
// size, the second asks for a height at a given width.
struct ContentMeasure : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZFlatTestStyle otherStyle;
  ZContentControlsScope controls;
  ZRecordingWindow* window = nullptr;

  void SetUp() override {
    window = bed.NewWindow<ZRecordingWindow>("w", {100, 100}, {300, 200});
    window->SetStyle(&style);
  }
  static ZPoint Measure(ZContentControl* c) {
    int32_t w = 0, h = 0;
    c->GetContentSize(w, h);
    return {w, h};
  }
  // What a control that never measured before answers for the same content.
  ZPoint Fresh(ZContentControl* like) {
    // The new control shares the content but gets the font index and the plastic flag copied,
    // since the cases change both and both affect the size.
    auto* fresh = new ZStatic(window, ZString("fresh"), *like->GetContentRef(), true);
    fresh->fontIndex = like->fontIndex;
    fresh->plastic = like->plastic;
    const ZPoint size = Measure(fresh);
    delete fresh;
    return size;
  }
};

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 0x18);
  return r;
}

ZContentRef RichText(const char* markup) {
  ZContentRef r;
  SetRichText(r.MakeWritable(), ZString(markup));
  return r;
}

TEST_F(ContentMeasure, EveryChangeTheMeasureSeesGivesTheFreshSize) {
  struct Case {
    const char* name;
    bool rich;
    bool plastic;
    // Takes the fixture as well, because some cases alter a style or the window instead of the
    // control.
    std::function<void(ContentMeasure&, ZStatic*)> change;
  };
  const Case cases[] = {
      {"text written in place", false, false,
       [](ContentMeasure&, ZStatic* s) { s->GetContentRef()->MakeWritable().SetText(ZString("a much longer text")); }},
      {"content replaced", false, true, [](ContentMeasure&, ZStatic* s) { s->SetContent(Text("other words here")); }},
      {"font index", false, false, [](ContentMeasure&, ZStatic* s) { s->fontIndex = 3; }},
      {"font case in place", false, false, [](ContentMeasure&, ZStatic* s) { s->GetFont()->upperCase = true; }},
      {"font face in place", true, false,
       [](ContentMeasure&, ZStatic* s) {
         s->GetFont()->SelectSystemFont({ZString("DejaVu Sans"), false, false, false, 30, 0});
       }},
      {"content border metric", false, false, [](ContentMeasure& t, ZStatic*) { t.style.metrics[2] = 11; }},
      {"rich text border metric", true, true, [](ContentMeasure& t, ZStatic*) { t.style.metrics[3] = 9; }},
      {"style", true, false,
       [](ContentMeasure& t, ZStatic*) {
         t.otherStyle.metrics[2] = 7;
         t.window->SetStyle(&t.otherStyle);
       }},
      {"plastic", true, false, [](ContentMeasure&, ZStatic* s) { s->plastic = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases write into this style's metrics and may leave the other style on the window,
    // so both are put back before the control is built.
    style.metrics = ZFlatTestStyle().metrics;
    window->SetStyle(&style);
    auto* s = new ZStatic(window, ZString("s"),
                          c.rich ? RichText("<b>Bold</b> and plain words") : Text("short"), true);
    s->plastic = c.plastic;
    const ZPoint before = Measure(s);
    // Nothing changed in between, so the repeated measure must agree with the first.
    EXPECT_EQ(Measure(s), before);
    c.change(*this, s);
    const ZPoint after = Measure(s);
    EXPECT_EQ(after, Fresh(s));
    // Without this, a change that has no effect on the size would pass the comparison above and
    // prove nothing.
    EXPECT_NE(after, before);
    delete s;
  }
}

TEST_F(ContentMeasure, AWrappedHeightFollowsTheWidthAskedAndTheContent) {
  auto* s = new ZStatic(window, ZString("s"), RichText("several words that wrap onto lines"), true);
  auto fresh = [&] { return new ZStatic(window, ZString("fresh"), *s->GetContentRef(), true); };
  // False asks for the height at the given width, so the same words need more height at 60 than at
  // 400.
  const int32_t wide = s->GetContentExtent(false, 400);
  const int32_t narrow = s->GetContentExtent(false, 60);
  EXPECT_GT(narrow, wide);
  // Asking for 400 again after 60 shows that an answer kept for one width is not given for
  // another.
  EXPECT_EQ(s->GetContentExtent(false, 400), wide);
  EXPECT_EQ(s->GetContentExtent(true, narrow), fresh()->GetContentExtent(true, narrow));
  s->SetContent(RichText("several words that wrap onto lines and more words again and again"));
  const int32_t longer = s->GetContentExtent(false, 60);
  EXPECT_GT(longer, narrow);
  EXPECT_EQ(longer, fresh()->GetContentExtent(false, 60));
  // Here only a style metric changes while the content stays, so the height must follow the style
  // too.
  style.metrics[3] = 12;
  EXPECT_EQ(s->GetContentExtent(false, 60), fresh()->GetContentExtent(false, 60));
  EXPECT_NE(s->GetContentExtent(false, 60), longer);
}

}  // namespace
