// A window of the simplest controls (a label, a framed button, a switched bare
// button, a panel and a tile) painted headless under the flat test style, against
// its reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/static_controls.h"
#include "gui/window/control_testing.h"
#include "gui/window/dialog_buttons.h"
#include "gui/controls/controls_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

void ExpectGolden(const ZBitmap& actual, const std::string& name) { ExpectGoldenPng(actual, "controls/" + name); }

TEST(ControlsGolden, LabelButtonsPanelAndTile) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  style.metrics[7] = 6;  // "LabelSpace"
  ZContentControlsScope controls;
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<w id="shot"><vertical>
        <label id="name" text="Plug-in folder"/>
        <button id="framed" text="Install"/>
        <button id="bare" text="Presets" showbackground="0" switchable="1" switched="1"/>
        <panel id="group"><vertical><static id="inside" text="Inside a panel"/></vertical></panel>
      </vertical></w>)",
                                                         "shot", {100, 100}, {16, 16}, false, &style);
  // The flat style fills each frame with the control's colorize colour.
  struct Tint {
    const char* path;
    uint32_t rgb;
  } tints[] = {{"shot", 0xE8E8E8}, {"shot/name", 0xE8E8E8}, {"shot/framed", 0x8FB0E0},
               {"shot/bare", 0xE8E8E8}, {"shot/group", 0xB0B8C8}, {"shot/inside", 0xB0B8C8}};
  for (const Tint& t : tints) bed.Find(t.path)->SetColorize(t.rgb);
  w->minClientSize = {230, 110};
  w->placement.minimalSizeValid = false;
  // A switched bare button highlights in the style's green.
  static_cast<ZButton*>(bed.Find("shot/bare"))->backgroundColourIndex = 3;
  auto* tile = new ZTilePanel(w, ZString("tile"));
  tile->minClientSize = {60, 30};
  w->Layouts()[0]->AddControlAndResetPlacement(tile);
  tile->customFill = 0xFF5BA55Bu;
  tile->frameAlpha = 255;
  ZBoxFrame rounded;
  rounded.shape = 1;
  rounded.cornerSize = 8;
  tile->bitmapLayout = &rounded;
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGolden(shot, "simple_controls");
}

}  // namespace
