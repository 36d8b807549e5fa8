// ZShapeEditorPanel: a window that edits one envelope in place in a graph editor
// ("EnvelopeEditorGraph") with percent grids, a preset bar (name shown, Previous, Next,
// Create) and the clipboard pair. The window is modeless: every edit, loaded preset or
// paste reaches the caller's envelope at once, under its lock, so a generator that
// renders from it follows the user's drawing.
//
//   auto* panel = new ZShapeEditorPanel(owner, ZString("Shape"), ZString("Custom shape"), &shape);
//   ZTopLevel::Show(panel);      // closing keeps the envelope as last edited
//
// ZPositionLineLayer draws vertical lines at positions (a play cursor), each with
// fainter lines before and after it; an owner updates the positions from its paint
// event.
//
// Pitfalls:
//  - The edited envelope must outlive the panel; the panel does not own it.
//  - The panel's own envelope is a copy taken when the graph was built; it is not
//    what the editor edits.
#pragma once

#include <cstdint>

#include "envelope/envelope.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_grid.h"
#include "envelope/editor/graph_layer.h"
#include "gui/window/control.h"
#include "presets/preset_manager.h"

class ZPositionLineLayer : public ZGraphLayer {
 public:
  ZPositionLineLayer() { opacity = 0.5f; }
  ~ZPositionLineLayer() override = default;

  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;

  double value = 0;
  double* valueLink = nullptr;  // when set, the value is read through it
  int32_t linesBefore = 0, linesAfter = 0;
  int32_t count = 0;  // 0 or 1
  ZEvent<ZEventArgs24> paintEvent;
  bool wholePixels = false;
  bool styleLineWidth = false;
};

class ZShapeEditorPanel : public ZControl {
 public:
  ZShapeEditorPanel(ZControl* owner, const ZString& id, const ZString& title, ZEnvelope* edited);
  ~ZShapeEditorPanel() override;

  ZGraphEditor* Graph() const { return graphEditor_; }
  ZEnvelopeGraph& Layer() { return *layerPointer_; }
  ZPresetManager& Presets() { return presets_; }
  ZGraphGrid& XGrid() { return xGrid_; }
  ZGraphGrid& YGrid() { return yGrid_; }
  ZPositionLineLayer& PositionLines() { return positionLines_; }
  const ZEnvelope& OwnEnvelope() const { return ownEnvelope_; }

 private:
  void CreateGraph(ZEnvelope* edited);
  void OnEnvelopeChanged(ZEventArgs32B* arg);

  ZEnvelope ownEnvelope_;
  ZGraphGrid xGrid_, yGrid_;
  ZPositionLineLayer positionLines_;
  ZEnvelopeGraph* layerPointer_ = nullptr;
  ZEnvelopeGraph layer_;
  ZGraphEditor* graphEditor_ = nullptr;
  ZPresetManager presets_;
};
