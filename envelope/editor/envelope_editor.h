// ZEnvelopeEditor: the ready-made control that edits one envelope: a graph editor
// "EnvelopeEditorGraph" filling the control, one envelope graph layer on it, percent
// grids and a preset bar of envelope presets ("zenvelope"); presetBarOptions is the
// bar's name display (CreatePresetButtons).
//
//   auto* editor = new ZEnvelopeEditor(panel, "Shape", &generator.shape, ZString(), 120, 0);
//   editor->changeEvent.Connect(panel, &Panel::OnShapeChanged);
//
// Pitfalls:
//  - A lent envelope must outlive the control; without one the control edits an
//    envelope of its own and starts disabled (CreateEnvelopeEditor enables it).
//  - Changes made on another thread reach the graph through the envelope's posted
//    event, that is when the GUI thread processes pending events.
#pragma once

#include <cstdint>

#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_grid.h"
#include "gui/window/control.h"
#include "presets/preset_manager.h"

class ZEnvelopeEditor : public ZControl {
 public:
  ZEnvelopeEditor(ZControl* parent, const ZString& name, ZEnvelope* envelope, const ZString& caption, int32_t size,
                  uint32_t presetBarOptions);
  ~ZEnvelopeEditor() override;

  ZEnvelopeGraph& Layer() { return layer_; }
  ZGraphEditor* GraphEditor() const { return graphEditor_; }
  ZPresetManager& Presets() { return presets_; }

 private:
  void OnEnvelopePosted(ZEventArgs24* arg);
  void OnEnvelopeChanged(ZEventArgs32B* arg);

  ZEnvelopeGraph layer_;
  ZGraphEditor* graphEditor_ = nullptr;
  ZPresetManager presets_;
  ZGraphGrid xPercentGrid_, yPercentGrid_;
};

// An editor of its own envelope, enabled, showing the line from 0 at the smallest x
// to 1 at the largest.
ZEnvelopeEditor* CreateEnvelopeEditor(ZControl* parent, const ZString& name, int32_t size, uint32_t presetBarOptions);
