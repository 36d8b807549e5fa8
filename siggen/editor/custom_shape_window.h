// ZCustomShapeWindow: "Edit the signal shape", the shape editor window on a signal
// generator's custom shape, edited in place. Its presets are kept apart from plain
// envelopes ("ZOscillatorCustomShape"); with the usual shape set its x axis reads
// four bars of four beats, 1.00 to 5.00.
//
//   auto* w = new ZCustomShapeWindow(editor, editor->generator);
//   w->changeEvent.Connect(editor, &ZSignalGeneratorPanel::OnChildWindowChange);
//   ZTopLevel::ShowWindow(w);
#pragma once

#include "envelope/editor/graph_grid.h"
#include "envelope/editor/shape_editor_panel.h"

class ZSignalGenerator;

class ZCustomShapeWindow : public ZShapeEditorPanel {
 public:
  ZCustomShapeWindow(ZControl* owner, ZSignalGenerator* generator);
  ~ZCustomShapeWindow() override;

  // Two decimals: 1.25 is the second beat of bar 1.
  static ZString FormatAxisValue(ZGraphEditor& editor, double value);

  ZGraphGrid& BarGrid() { return barGrid_; }
  ZSignalGenerator* Generator() const { return generator_; }

 private:
  void OnShapeEdited(ZEventArgs32B* arg);

  ZSignalGenerator* generator_;
  ZGraphGrid barGrid_;
};
