// A headless window with one graph editor that shows one envelope graph layer, for
// the envelope graph's tests: a 201 x 201 plot from (0, 0) without labels or
// zoomers, so that pixel (x, y) is value (x / 200, 1 - y / 200) of the unit ranges;
// the flat test style with the tolerances and sizes the layer reads; input by
// injected records through the headless backend.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/font_testing.h"
#include "gui/window/backend.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

struct ZTestPoint {
  double x, y;
  uint32_t flags = kPointDefaultFlags;
  int32_t type = kCurveMode2;
};

// A lock that counts how deeply it is held, so that listeners can check that the
// change events come with it free.
struct ZCountingLock : ZLockable {
  ZLock inner;
  int32_t depth = 0;
  bool Lock(bool wait, int32_t mode = kExclusive, bool spin = false) override {
    if (!inner.Lock(wait, mode, spin)) return false;
    ++depth;
    return true;
  }
  void Unlock(int32_t mode = kExclusive) override {
    --depth;
    inner.Unlock(mode);
  }
};

class ZEnvelopeGraphBed {
 public:
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};  // before the style, whose fonts go first
  ZFlatTestStyle style;
  ZCountingLock lock;
  ZEnvelopeGraph layer;
  ZControl* window = nullptr;
  ZGraphEditor* editor = nullptr;

  explicit ZEnvelopeGraphBed(ZPoint size = {201, 201}) {
    // Line and point tolerances, the point radius and stroke reach, the curvature
    // circle, the rod's reach and knob, the preset picture.
    for (auto [k, v] : std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {3, 3}, {4, 4}, {6, 5}, {8, 8}, {10, 8}, {48, 48}})
      style.metrics[k] = v;
    window = bed.NewWindow("w", {100, 100}, {16, 16});
    window->SetStyle(&style);
    editor = new ZGraphEditor(window, ZString("graph"));
    editor->flags &= ~(ZGraphEditor::kLabelsX | ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight |
                       ZGraphEditor::kAxisLines | ZGraphEditor::kShowZoomerX | ZGraphEditor::kShowZoomerY |
                       ZGraphEditor::kValueHint);
    editor->minClientSize = size;
    window->SetClientControl(editor);
    window->modeless = true;
    window->Show();
    window->RelayoutWindow();
    bed.DrainPending();
    layer.Envelope()->lock = &lock;
    editor->AddLayer(&layer, true);
    editor->UpdatePlotArea();
  }
  ~ZEnvelopeGraphBed() {
    bed.Delete(window);
  }

  ZEnvelope& E() { return *layer.Envelope(); }
  void Set(const std::vector<ZTestPoint>& points) {
    E().ClearPoints();
    for (const ZTestPoint& p : points) {
      ZEnvelopePoint q(p.x, p.y, 0);
      q.flags = p.flags;
      q.type = p.type;
      E().AddPoint(q);
    }
    E().Commit();
  }
  // One mouse record at plot pixel (x, y).
  void Mouse(int32_t message, int32_t x, int32_t y, uint8_t mods = 0) {
    bed.Inject({{message, "w/graph", {x, y}, mods, 0, true}});
  }
  void Drag(ZPoint from, ZPoint to, uint8_t mods = 0, int32_t steps = 1) {
    Mouse(zmsg::kLeftDown, from.x, from.y, mods | zinput::kLeftButton);
    for (int32_t i = 1; i <= steps; ++i)
      Mouse(zmsg::kMouseMove, from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps,
            mods | zinput::kLeftButton);
    Mouse(zmsg::kLeftUp, to.x, to.y, mods);
  }
  void Wheel(int32_t x, int32_t y, int32_t delta, uint8_t mods = 0) {
    // The wheel is taken where the pointer is: move it there first.
    Mouse(zmsg::kMouseMove, x, y, mods);
    bed.backend->modifiers = mods;
    ZWindowMessage m = ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(window), mods, delta);
    bed.backend->Inject(m);
    bed.DrainPending();
    bed.backend->modifiers = 0;
  }
  void KeyUp(int32_t key, uint8_t mods = 0) {
    editor->SetFocus();
    bed.Inject({{zmsg::kKeyUp, "w/graph", {}, mods, key}});
  }
  // A touch contact's record (contact 1 on the layer's side).
  void Touch(int32_t message, int64_t id, int32_t x, int32_t y) {
    ZWindowMessage m = ZWindowMessage::Make(message, bed.H(window), id, 1);
    m.x = editor->placement.origin.x + x, m.y = editor->placement.origin.y + y;
    bed.ws->WindowProc(m);
    bed.DrainPending();
  }
  std::string Points() {
    std::string s;
    for (int32_t i = 0; i < E().Count(); ++i) {
      const ZEnvelopePoint& p = E().Point(i);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s(%.3f,%.3f)", i ? " " : "", p.x, p.y);
      s += buf;
    }
    return s;
  }
};
