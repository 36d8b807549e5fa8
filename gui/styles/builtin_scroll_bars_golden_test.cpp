// The built-in style's scroll bars at scales 1 and 1.5: as thick as the style says
// whichever way they lie, arrows in the arrow areas, a thumb inside the groove, and
// their reviewed pictures (KV_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/scroll_bar.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Members are built in the order written: bed comes first because fonts and folder take their
// paths from its folders. SetUp writes the style's files once per test, and Onyx can then build
// them at several scales.
struct BuiltInScrollBars : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::string folder = bed.folders.dir / "styles";
  void SetUp() override {
    std::filesystem::create_directories(folder);
    WriteOnyx(folder);
  }
  std::unique_ptr<ZTexturedStyle> Onyx(double scale) { return BuildOnyx(folder, scale); }
};

TEST_F(BuiltInScrollBars, BothOrientationsAreAsThickAsTheStyleSaysAtEveryScale) {
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    auto onyx = Onyx(scale);
    ZRecordingWindow* win = bed.NewWindow("w", {0, 0}, {300, 300});
    win->SetStyle(onyx.get());
    auto* v = new ZScrollBar(win, ZString("v"), 0, 0, 99, 0, 25);
    auto* h = new ZScrollBar(win, ZString("h"), 1, 0, 99, 0, 25);
    const int32_t thick = onyx->vscrollbar.scrollBarSize;
    // Adding 0.5 before the cast rounds to nearest: 12 at scale 1, 18 at 1.5 and 24 at 2.
    EXPECT_EQ(thick, int32_t(12 * scale + 0.5));
    EXPECT_EQ(onyx->OuterForClient(v, {0, 0}).x, thick) << "a vertical bar takes the thickness across";
    EXPECT_EQ(onyx->OuterForClient(h, {0, 0}).y, thick) << "a horizontal bar takes it down";
    // The window goes while onyx is still in scope, so it does not outlive the style it was given.
    bed.Delete(win);
  }
}

// Normal, under the mouse and without a thumb (disabled), each orientation, on the dark
// panel colour the manager's pages show them on.
TEST_F(BuiltInScrollBars, MatchTheirPicturesAtBothScales) {
  const struct {
    double scale;
    const char* name;
  } cases[] = {{1.0, "styles/builtin_scroll_bars_1"}, {1.5, "styles/builtin_scroll_bars_1.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto onyx = Onyx(c.scale);
    ZRecordingWindow* win = bed.NewWindow("w", {0, 0}, {400, 400});
    win->SetStyle(onyx.get());
    const int32_t thick = onyx->vscrollbar.scrollBarSize, length = int32_t(120 * c.scale), gap = 8;
    // Upright bars stand side by side at the left, lying ones are stacked to their right. At scale
    // 1 (thick 12, length 120) the sheet is 188 by 180: upright bars start at x 8, 28 and 48,
    // lying ones at x 68, ending exactly at the right edge.
    ZBitmap sheet(3 * (thick + gap) + gap + length, 3 * (thick + gap) + length);
    sheet.Fill(ZColor(0xFF3E434Bu));
    for (int i = 0; i < 3; ++i) {
      for (int32_t vertical : {1, 0}) {
        auto* bar = new ZScrollBar(win, ZString(vertical ? "v" : "h"), vertical ? 0 : 1, 0, 99, 0, 25);
        bar->autoSize = false;
        bar->placement.size = vertical ? ZPoint{thick, length} : ZPoint{length, thick};
        // A page of 100 over a range of ten values leaves nothing to scroll, which gives the
        // picture without a thumb.
        if (i == 2)
          bar->SetRange(0, 9, 0, 100, false);
        else
          bar->SetRange(0, 99, 30, 25, false);
        ZBitmap one(bar->placement.size.x, bar->placement.size.y);
        one.Fill(ZColor(0xFF3E434Bu));
        {
          // The inner block ends the drawer's life before the pixels of its bitmap are copied to
          // the sheet.
          ZDrawerToZBitmap d(one, bar->MakeStyleContext());
          // The rounds paint with states 1, 5 and 0. The state is passed in, so no real mouse
          // position is needed.
          const uint8_t state = i == 2 ? 0 : i == 1 ? 1 | 4 : 1;
          ASSERT_TRUE(onyx->PaintElementAs(bar, d, state));
        }
        const int32_t x0 = vertical ? gap + i * (thick + gap) : 3 * (thick + gap) + gap;
        const int32_t y0 = vertical ? gap : gap + i * (thick + gap);
        for (int32_t y = 0; y < one.Height(); ++y)
          for (int32_t x = 0; x < one.Width(); ++x) sheet.PixelWord(x0 + x, y0 + y) = one.PixelWord(x, y);
        delete bar;
      }
    }
    ExpectGoldenPng(sheet, c.name);
    bed.Delete(win);
  }
}

}  // namespace
