// Where the switcher shows its value: in what its two arrow buttons leave of it, so
// that a value as wide as the control allows never runs under the arrows.
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/value_testing.h"

namespace {

ZRect InWindow(ZControl* c) {
  const ZPoint o = c->placement.origin;
  return {o.x, o.y, o.x + c->placement.size.x - 1, o.y + c->placement.size.y - 1};
}

bool Inside(const ZRect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

TEST(SwitcherLayout, TheValueIsPaintedBesideTheArrowsNotUnderThem) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZValueTestStyle style;
  ZValueControlsScope keys;
  // Values of one width, so that the control's size stays while the text changes.
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<shot id="shot"><vertical>
        <switcher id="switcher"><value type="int" min="1000000" max="1000008" value="1000003"/></switcher>
      </vertical></shot>)",
                                                         "shot", {100, 100}, {16, 16}, false, &style);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.RunFor(100);
  auto* s = static_cast<ZValueSwitcher*>(bed.Find("shot/switcher"));
  ASSERT_NE(s->ForwardButton(), nullptr);
  const ZRect right = InWindow(s->ForwardButton()), left = InWindow(s->BackButton()), all = InWindow(s);
  ASSERT_FALSE(right.IsEmpty());
  ASSERT_FALSE(left.IsEmpty());
  ZBitmap before, after;
  bed.ws->GetWindowScreenshot(w, before);
  // Stepped from outside: a click would light the arrow it pressed.
  ASSERT_TRUE(s->Value()->StepBy(1, 0));
  s->Actualise();
  bed.RunFor(100);
  ASSERT_EQ(s->Value()->GetDisplayText().ToUtf8(), "1000004");
  bed.ws->GetWindowScreenshot(w, after);
  ASSERT_EQ(before.Width(), after.Width());
  // The new value's pixels: all inside the control, none on either arrow.
  int32_t changed = 0, onArrows = 0;
  for (int32_t y = 0; y < before.Height(); ++y)
    for (int32_t x = 0; x < before.Width(); ++x) {
      if (before.PixelWord(x, y) == after.PixelWord(x, y)) continue;
      ++changed;
      EXPECT_TRUE(Inside(all, x, y)) << x << "," << y;
      if (Inside(right, x, y) || Inside(left, x, y)) ++onArrows;
    }
  EXPECT_GT(changed, 0) << "the value is shown";
  EXPECT_EQ(onArrows, 0) << "the value ran under an arrow button";
  bed.Delete(w);
}

}  // namespace
