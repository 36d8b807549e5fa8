// Caption bars of a window, a panel and a collapsed panel, painted headless with the
// style sheet's fixture style at scales 1 and 1.5, against their reviewed pictures
// (KV_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/styles/caption_buttons.h"
#include "gui/styles/style_sheet_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// The window of the pictures: a custom caption button, the standard ones, and two
// panels, the second folded to its caption bar.
ZRecordingWindow* CaptionedWindow(ZGuiTestBed& bed, ZTexturedStyle* style) {
  auto* w = bed.NewWindow("captions", {100, 100}, {320, 200});
  w->SetStyle(style);
  w->SetControlType(2);
  w->SetCaption(ZString("Plug-in manager"), 2);
  w->help.text = ZString("Help of the window");
  w->modeless = true;
  auto* tour = new ZHeaderButton();
  tour->name = ZString("Tour");
  ZContentRef::FromLiteral(tour->icon, "Tour", 24);
  tour->kind = 20;
  w->AddHeaderButton(tour);
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  const char* names[2] = {"Group", "Folded"};
  for (int32_t i = 0; i < 2; ++i) {
    auto* p = new ZPanel(w, ZString(names[i]), true);
    p->SetCaption(ZString(names[i]), 2);
    p->minClientSize = {280, 40};
    p->collapse.collapsable = true;
    new ZStatic(p, ZString("text"), [] {
      ZContentRef c;
      ZContentRef::FromLiteral(c, "Inside", 24);
      return c;
    }(), false);
    new ZObjectLayout(p, ZObjectLayout::kVertical);
    p->Layouts()[0]->AddControlAndResetPlacement(p->Children().back());
    column->AddControlAndResetPlacement(p);
  }
  w->FindControlById(ZString("Folded"))->ToggleCollapsed();
  return w;
}

TEST(CaptionGolden, AWindowAPanelAndACollapsedPanelAtBothScales) {
  const struct {
    double scale;
    const char* name;
  } cases[] = {{1.0, "styles/captions_1"}, {1.5, "styles/captions_1.5"}};
  for (const auto& c : cases) {
    ZGuiTestBed bed;
    ZTestFonts fonts{bed.folders.dir / "fonts"};
    auto style = SheetFixtureStyle(c.scale);
    ZRecordingWindow* w = CaptionedWindow(bed, style.get());
    w->Show();
    w->RelayoutWindow();
    bed.RunFor(100);
    ASSERT_NE(ZCaptionButtons::Of(w), nullptr);
    EXPECT_TRUE(w->FindControlById(ZString("Folded"))->IsCollapsed());
    ZBitmap shot;
    bed.ws->GetWindowScreenshot(w, shot);
    ASSERT_FALSE(shot.IsEmpty());
    ExpectGoldenPng(shot, c.name);
    w->SetStyle(nullptr);
  }
}

}  // namespace
