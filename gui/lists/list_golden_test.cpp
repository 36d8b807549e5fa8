// A list box with check boxes, multiple selection and two columns painted headless
// under the flat test style (selected rows blue, the current one outlined red, the
// checks green), against its reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/scroll_bar.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/lists/lists_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(ListGolden, ChecksSelectionAndTwoColumns) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZScrollBarTestStyle style;
  style.arrowLength = 8;
  ZListControlsScope controls;
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<w id="shot"><vertical>
        <listbox id="l" itemheight="22" checkboxes="1" multiselect="1" columncount="2" selected="3">
          <item text="Ostrix VST3" check="1"/>
          <item text="Ostrix CLAP"/>
          <item text="Drum pack" check="2"/>
          <item text="Presets" check="1"/>
          <item text="Manual" enabled="0"/>
          <item text="Samples" hascheckbox="0"/>
          <item text="Rhythms"/>
          <item text="Kits" check="1"/>
          <item text="Demo songs"/>
          <item text="Skins"/>
          <item text="Extras"/>
          <item text="Tools"/>
        </listbox>
      </vertical></w>)",
                                                         "shot", {100, 100}, {16, 16}, false, &style);
  auto* list = static_cast<ZListBox*>(bed.Find("shot/l"));
  ASSERT_NE(list, nullptr);
  w->SetColorize(0xE8E8E8);
  list->SetColorize(0xF4F4F4);
  list->VScrollBar()->SetColorize(0xC8C8C8);
  list->VScrollBar()->minClientSize = {12, 0};
  w->minClientSize = {292, 121};
  w->placement.minimalSizeValid = false;
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  list->SetItemSelected(1, true, false);
  list->SetItemSelected(3, true, false);
  list->SetItemSelected(6, true, false);
  bed.RunFor(100);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "lists/list_checks_columns");
  // The window goes while its style stands.
  bed.Delete(w);
}

}  // namespace
