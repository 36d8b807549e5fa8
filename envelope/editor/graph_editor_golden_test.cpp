// A graph editor painted headless under the flat test style, against its reviewed
// picture (KV_UPDATE_GOLDEN=1 rewrites it): percent grids on both axes, zoomed in
// once above the centre, with the diagonal and the axis lines.
#include <gtest/gtest.h>

#include "envelope/editor/graph_editor.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(GraphEditorGolden, ZoomedPercentGrids) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};  // before the style, whose fonts go first
  ZFlatTestStyle style;
  style.metrics[38] = 90;
  style.metrics[39] = 40;
  style.metrics[40] = 255;
  ZGraphGrid xGrid, yGrid;
  xGrid.SetPercentLines(0, 100, 20);
  yGrid.SetPercentLines(0, 100, 20);
  auto* w = bed.NewWindow("shot", {100, 100}, {16, 16});
  w->SetStyle(&style);
  w->SetColorize(0xF0F0EC);
  auto* g = new ZGraphEditor(w, "graph");
  g->SetColorize(0xF0F0EC);
  g->minClientSize = {240, 150};
  g->xGrid = &xGrid;
  g->yGrid = &yGrid;
  g->flags |= ZGraphEditor::kDiagonal;
  w->SetClientControl(g);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  const ZRect& plot = g->PlotArea();
  bed.Inject({{zmsg::kRightDoubleClick, "shot/graph", {(plot.left + plot.right) / 2, plot.top + 30}, 0x20, 0, true}});
  bed.RunFor(100);
  ASSERT_LT(g->viewXEnd.Get() - g->viewXStart.Get(), 0.9);
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "envelope/graph_editor");
  bed.Delete(w);  // while its style and grids stand
}

}  // namespace
