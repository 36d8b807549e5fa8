// Trees for the layout tests: a window under the flat test style (no borders, metrics
// as set) and children with fixed sizes, so that a layout's cells can be read back.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "gui/window/control_testing.h"
#include "gui/window/gui_globals.h"

// A wrapped-text stand-in: its area stays near `area`, so its height for a width (or
// width for a height) is area / extent.
struct ZPlasticTestControl : ZControl {
  int32_t area;
  ZPlasticTestControl(ZControl* parent, int32_t area) : ZControl(parent), area(area) {
    plastic = true;
    autoMinimalWidth = autoMinimalHeight = false;
  }
  int32_t ComputePlasticSize(int32_t value, bool) override { return value > 0 ? area / value : area; }
};

struct ZLayoutTree : ::testing::Test {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  ZLayoutTree() { win->SetStyle(&style); }
  ~ZLayoutTree() override {
    delete win;
    g_guiGlobals = ZGuiGlobals();
  }
  void SetSpacing(int32_t layoutSpace, int32_t gridSpace = 0) {
    style.metrics[ZStyleWindowPainter::kDefLayoutSpace] = layoutSpace;
    style.metrics[ZStyleWindowPainter::kDefGridLayoutSpace] = gridSpace;
  }
  // A child of the window with its size as its minimal size, added to the layout.
  ZControl* Child(ZLayout* layout, ZPoint size, ZPoint ratio = {100, 100}) {
    auto* c = new ZControl(win);
    c->placement.size = c->placement.minimalSize = size;
    c->autoMinimalWidth = c->autoMinimalHeight = false;  // a window's relayout keeps them
    c->layoutRatio = ratio;
    if (layout) layout->AddControlAndResetPlacement(c);
    return c;
  }
  static ZRect CellOf(const ZControl* c) {
    const ZControlPlacement& p = c->placement;
    return {p.position.x, p.position.y, p.position.x + p.size.x - 1, p.position.y + p.size.y - 1};
  }
  static std::string Text(const ZRect& r) { return ZRecordingWindowSystem::Text(r); }
};
