// Scroll bars under the built-in style: its arrow length drives presses and cursor
// parts, and painting lays the track and the thumb out where the bar computes it.
#include <gtest/gtest.h>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/scroll_bar.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"

namespace {

struct StyledScrollBar : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> onyx = std::make_unique<ZTexturedStyle>();
  ZRecordingWindow* win = nullptr;
  ZScrollBar* bar = nullptr;

  void SetUp() override {
    const std::string folder = bed.folders.dir / "styles";
    std::filesystem::create_directories(folder);
    WriteOnyx(folder);
    onyx->SetStyleFolder(ZString::FromUtf8(folder));
    ZDataItem settings("StyleConfiguration");
    onyx->ApplySettings(&settings);
    onyx->Build(nullptr);
    win = bed.NewWindow("w", {100, 100}, {300, 300});
    win->SetStyle(onyx.get());
    bar = new ZScrollBar(win, ZString("bar"), 0, 0, 999, 0, 100);
    bar->placement.position = {10, 10};
    bar->placement.size = {14, 200};
    bar->autoSize = false;
    win->modeless = true;
    win->Show();
    win->RelayoutWindow();
    bed.DrainPending();
    bar->placement.size = {14, 200};
    bar->SetRange(0, 999, 500, 100, false);
  }
  void TearDown() override { bed.Delete(win); }
};

TEST_F(StyledScrollBar, TheStylesArrowsTakePressesAndCursorParts) {
  ASSERT_EQ(onyx->vscrollbar.arrowSize.y, 14);
  ZStyleWindowPainter* p = onyx->GetWindowPainter(win);
  ZBitmap target(14, 200);
  ZDrawerToZBitmap d(target, bar->MakeStyleContext());
  ASSERT_TRUE(p->PaintElement(bar, d));
  // Past the first 14 pixels lies the track; the thumb covers the tenth of it that
  // the page is.
  EXPECT_EQ(p->ScrollBarHitTest(bar, {5, 5}), 4);
  EXPECT_EQ(p->ScrollBarHitTest(bar, {5, 195}), 4);
  EXPECT_EQ(p->ScrollBarHitTest(bar, {5, 20}), 0);
  EXPECT_EQ(p->ScrollBarHitTest(bar, {5, (bar->ThumbStart() + bar->ThumbEnd()) / 2}), 9);
  EXPECT_GE(bar->ThumbStart(), 14);
  EXPECT_LE(bar->ThumbEnd(), 200 - 14);
  // Presses on the arrows step by a sixteenth of the page, on the track by a page.
  const struct {
    int32_t y;
    int32_t position;
  } presses[] = {{3, 494}, {197, 500}, {20, 400}, {150, 500}};
  for (const auto& c : presses) {
    bed.Inject({{zmsg::kLeftDown, "w/bar", {5, c.y}, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "w/bar", {5, c.y}, 0, 0, true}});
    EXPECT_EQ(bar->Position(), c.position) << c.y;
    // Each paint lays the thumb out again for the new position.
    p->PaintElement(bar, d);
  }
}

TEST_F(StyledScrollBar, PaintingShowsTheThumbWhereTheBarPutsIt) {
  ZStyleWindowPainter* p = onyx->GetWindowPainter(win);
  ZBitmap target(14, 200);
  target.Fill(ZColor(0xFF000000u));
  ZDrawerToZBitmap d(target, bar->MakeStyleContext());
  ASSERT_TRUE(p->PaintElement(bar, d));
  const int32_t middle = (bar->ThumbStart() + bar->ThumbEnd()) / 2;
  const int32_t track = bar->ThumbStart() > 40 ? 30 : 180;
  // The thumb's picture differs from the track's beside it.
  EXPECT_NE(target.PixelWord(7, middle), target.PixelWord(7, track));
  // A disabled bar shows no thumb.
  bar->SetRange(0, 9, 0, 100, false);
  ASSERT_FALSE(bar->IsEnabled());
  ZBitmap plain(14, 200);
  plain.Fill(ZColor(0xFF000000u));
  ZDrawerToZBitmap d2(plain, bar->MakeStyleContext());
  p->PaintElement(bar, d2);
  EXPECT_EQ(plain.PixelWord(7, 60), plain.PixelWord(7, 120));
  // A window paints its own element and lets its content paint.
  EXPECT_TRUE(p->PaintElement(win, d2));
}

}  // namespace
