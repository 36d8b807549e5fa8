// Edits painted headless under the flat test style, against their reviewed
// picture (KV_UPDATE_GOLDEN=1 rewrites it): a one-line edit with a selection, a
// wrapped multi-line edit, a password edit and the Numbers keyboard of an integer
// edit.
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/controls/on_screen_keyboard.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "text/search_filter.h"

namespace {

TEST(EditGolden, EditsAndTheNumbersKeyboard) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZContentControlsScope controls;
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<w id="shot"><vertical>
        <edit id="one" text="Plug-in folder name"/>
        <multilineedit id="many" text="A wrapped text that needs more than one line in this edit."/>
      </vertical></w>)",
                                                       "shot", {100, 100}, {16, 16}, false, &style);
  auto* password = new ZPasswordEdit(w, ZString("password"), ZString("secret"), false);
  w->Layouts()[0]->AddControlAndResetPlacement(password);
  auto* number = new ZEdit(w, ZString("number"), ZString("42"), false);
  number->SetFilter(&ZInputFilterInteger);
  w->Layouts()[0]->AddControlAndResetPlacement(number);
  ZOnScreenKeyboard* keys = number->CreateKeyboardPanel(w);
  w->Layouts()[0]->AddControlAndResetPlacement(keys);
  struct Tint {
    const char* path;
    uint32_t rgb;
  } tints[] = {{"shot", 0xE8E8E8}, {"shot/one", 0xFFFFFF}, {"shot/many", 0xFFFFFF}};
  for (const Tint& t : tints) bed.Find(t.path)->SetColorize(t.rgb);
  password->SetColorize(0xFFFFFF);
  number->SetColorize(0xFFFFFF);
  w->minClientSize = {240, 260};
  w->placement.minimalSizeValid = false;
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  auto* one = static_cast<ZEdit*>(bed.Find("shot/one"));
  one->SetSelection(8, 14);  // "folder"
  one->Invalidate();
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "controls/edits");
  bed.Delete(w);  // before the style goes
}

}  // namespace
