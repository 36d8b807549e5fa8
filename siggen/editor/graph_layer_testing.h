// Test support for the signal generator's graph layers: a graph editor alone in a
// window of the headless test bed, without labels or zoomers, so that its plot area
// is the editor less nothing, driven by injected input at fractions of the plot.
#pragma once

#include <cstdint>
#include <string>

#include "envelope/editor/graph_editor.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

struct ZLiveGraph {
  ZFlatTestStyle style;  // outlives the window
  ZGuiTestBed bed;
  ZRecordingWindow* w = nullptr;
  ZGraphEditor* g = nullptr;

  explicit ZLiveGraph(ZPoint size = {400, 300}) {
    w = bed.NewWindow("w", {100, 100}, {size.x + 20, size.y + 20});
    w->SetStyle(&style);
    g = new ZGraphEditor(w, "graph");
    g->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY | ZGraphEditor::kLabelsX |
                  ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight | ZGraphEditor::kAxisLines);
    g->minClientSize = size;
    w->SetClientControl(g);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  ~ZLiveGraph() { bed.Delete(w); }

  // A point of the plot (editor coordinates) at fractions of its width and height
  // (fy from the bottom).
  ZPoint At(double fx, double fy) const {
    const ZRect& p = g->PlotArea();
    return {p.left + static_cast<int32_t>(fx * (p.right - p.left)),
            p.bottom - static_cast<int32_t>(fy * (p.bottom - p.top))};
  }
  ZInputRecord R(int32_t message, ZPoint at, uint8_t mods = 0) {
    return {message, "w/graph", at, mods, 0, true};
  }
  // The pointer on the screen, in the editor's coordinates.
  ZPoint Pointer() const {
    ZPoint origin;
    bed.ws->GetClientOrigin(w, origin);
    const ZPoint p = bed.backend->QueryPointer();
    return {p.x - origin.x - g->placement.origin.x, p.y - origin.y - g->placement.origin.y};
  }
};
