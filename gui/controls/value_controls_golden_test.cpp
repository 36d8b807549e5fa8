// The value controls painted headless under the value test style, against their
// reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/value_testing.h"

namespace {

// Every visual input, meaning the style, tints and selection, is fixed before the window is shown,
// so the picture depends on the drawing code alone.
TEST(ValueControlsGolden, TrackersKnobValueButtonSwitcherAndSelector) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZValueTestStyle style;
  style.metrics[34] = 40;  // the selection's contrast gradient
  style.knobSize = 36;
  // Comes before the window is built, because the definition below uses the keys of the value
  // controls.
  ZValueControlsScope keys;
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<shot id="shot"><vertical>
        <tracker id="tracker" minclientsizey="20"><value type="int" min="0" max="100" value="30"/></tracker>
        <tracker id="interval" minclientsizey="20"><value type="int" min="0" max="100" value="20"/><maxvalue type="int" min="0" max="100" value="70"/></tracker>
        <knob id="knob" label="Cutoff" minclientsizey="36"><value type="int" min="0" max="100" value="75"/></knob>
        <valuebutton id="button" minclientsizey="18"><value type="int" min="-50" max="50" default="0" value="25"/></valuebutton>
        <switcher id="switcher"><value type="int" min="1" max="8" value="3"/></switcher>
        <selector id="selector" minclientsizey="22"><item>Off</item><item>1/4</item><item>1/8</item><item>1/16</item></selector>
      </vertical></shot>)",
                                                         "shot", {100, 100}, {16, 16}, false, &style);
  struct Tint {
    const char* path;
    uint32_t rgb;
  } tints[] = {{"shot", 0xE8E8E8},           {"shot/tracker", 0xC8D0E0}, {"shot/interval", 0xC8D0E0},
               {"shot/knob", 0xE8E8E8},      {"shot/button", 0xB0C0D8}, {"shot/switcher", 0xD0D8E8},
               {"shot/selector", 0xE0E4EC}};
  for (const Tint& t : tints) bed.Find(t.path)->SetColorize(t.rgb);
  // Index 2 counts from zero, so the picture shows "1/8" as selected.
  static_cast<ZSelector*>(bed.Find("shot/selector"))->SelectIndex(2, false);
  w->minClientSize = {240, 10};
  // The minimal size was worked out before the line above changed its basis, so it is marked stale
  // for the layout pass below.
  w->placement.minimalSizeValid = false;
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  // Gives the window time to handle its pending events and paint before the screenshot is taken.
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "controls/value_controls");
  // Locals are destroyed in reverse order, so the style goes before the test bed. The window was
  // given a pointer to that style and is therefore deleted first.
  bed.Delete(w);
}

}  // namespace
