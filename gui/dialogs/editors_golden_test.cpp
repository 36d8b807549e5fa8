// The editors painted headless under the flat test style, against their reviewed
// picture (KV_UPDATE_GOLDEN=1 rewrites it): a zoomer, a piano of two octaves with
// marks, the colour editor's HSV field and the vector editor.
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/piano.h"
#include "gui/controls/zoomer.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/factory/object_layout.h"
#include "gui/dialogs/color_editor.h"
#include "gui/dialogs/vector_editor.h"
#include "tests/support/gui_test_bed.h"

namespace {

// The bar's track and thumb in colours of their own, so the zoomer's state shows.
struct ZoomerShotStyle : ZScrollBarTestStyle {
  // Controls other than scroll bars keep the base style's painting. A scroll bar is painted whole
  // here, and true is returned for it.
  bool PaintFrame(ZControl* c, ZDrawer& d) override {
    auto* bar = dynamic_cast<ZScrollBar*>(c);
    if (!bar) return ZScrollBarTestStyle::PaintFrame(c, d);
    // The thumb is worked out afresh at each paint, before HasThumb, ThumbStart and ThumbEnd are
    // read below.
    bar->ComputeThumb(arrowLength, minimumThumb);
    const ZPoint s = c->placement.size;
    // The corners name the last column and row, hence the minus one: a bar of 336 by 16 is filled
    // from 0,0 to 335,15.
    d.FillRectangle({0, 0, s.x - 1, s.y - 1}, ZColor(0xFFD0D0D0u), zmode::kCopy);
    if (bar->HasThumb())
      d.FillRectangle({bar->ThumbStart(), 2, bar->ThumbEnd(), s.y - 3}, ZColor(0xFF4060A0u), zmode::kCopy);
    return true;
  }
};

TEST(EditorsGolden, ZoomerPianoColourFieldAndVector) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZoomerShotStyle style;
  ZDialogControlsScope keys;
  auto* w = bed.NewWindow<ZRecordingWindow>("shot", {100, 100}, {16, 16});
  w->SetStyle(&style);
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);

  auto* zoomer = new ZZoomer(w, ZString("zoomer"), 1, 0, 100, ZZoomer::kAllButtons, 1);
  zoomer->minClientSize = {336, 16};
  zoomer->SetRange(0, 100, 25, 40, false);
  zoomer->layoutRatio.y = 0;
  column->AddControlAndResetPlacement(zoomer);

  // One byte for each key, so the length has to match keyCount below. Being static, the arrays
  // outlive the piano that is given them.
  static uint8_t marks[24] = {};
  marks[0] = marks[4] = marks[7] = 1;
  static uint8_t second[24] = {};
  // With twelve keys to an octave, indices 13 and 18 fall in the upper one, while the first set
  // (0, 4, 7) stays in the lower.
  second[13] = second[18] = 1;
  auto* piano = new ZPiano(w, ZString("piano"), 0);
  piano->keyCount = 24;
  piano->firstOctave = 3;
  piano->marks[0] = marks;
  piano->marks[1] = second;
  piano->minClientSize = {336, 60};
  piano->layoutRatio.y = 0;
  column->AddControlAndResetPlacement(piano);

  auto* row = new ZControl(w, ZString("row"));
  row->SetControlType(0);
  auto* rowLayout = new ZObjectLayout(row, ZObjectLayout::kHorizontal);
  auto* editor = new ZColorEditor(row, ZString("colors"), ZBinding<uint32_t>(0xFF3070C0u));
  ZColorField* field = editor->Field();
  row->placement.minimalSizeValid = false;
  (void)field;
  rowLayout->AddControlAndResetPlacement(editor);
  auto* vector = new ZVectorEditor(row, ZString("vector"), ZBinding<ZPointF>(ZPointF{0.6, -0.8}));
  vector->minClientSize = {64, 64};
  rowLayout->AddControlAndResetPlacement(vector);
  column->AddControlAndResetPlacement(row);

  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  // An empty picture ends the test here, before the comparison.
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "lists/editors");
  // The window goes while the style it was given still exists: style is declared after bed and so
  // is destroyed before it.
  bed.Delete(w);
}

}  // namespace
