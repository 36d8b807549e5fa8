/*
 * Puts the generator's customShape into the shape editor panel, so edits act on the envelope
 * itself and the generator has to outlive the window. Each change of the shape is passed on as a
 * change of this window.
 */
#include "siggen/editor/custom_shape_window.h"

#include "core/number_text.h"
#include "siggen/signal_generator.h"

namespace {

const char kHelp[] =
    "<name>Edit the signal shape</name> window lets you edit the custom shape. You can draw virtually any shape "
    "that you can imagine and then blend it with the standard shapes, the step sequencer etc. using the "
    "<reference>Custom</reference> knob.";

}  // namespace

ZCustomShapeWindow::ZCustomShapeWindow(ZControl* owner, ZSignalGenerator* generator)
    : ZShapeEditorPanel(owner, ZString("SignalGenerator_EnvelopeEditor"), ZString("Edit the signal shape"),
                        &generator->shape.customShape),
      generator_(generator) {
  barGrid_.InitBarBeats();
  SetHelp(ZString(kHelp));
  Presets().SetSource(&Layer(), ZString("ZOscillatorCustomShape"), this, ZString());
  // Edits reach the generator's envelope in place; the owner hears of them here and
  // commits.
  generator_->shape.customShape.changed.Connect(this, &ZCustomShapeWindow::OnShapeEdited);
  if (!generator_->useAlternateShapeSet) {
    ZGraphEditor* g = Graph();
    g->xGrid = &barGrid_;
    g->xFormatter = &ZCustomShapeWindow::FormatAxisValue;
    g->xMin = 1.0;
    g->xMax = 5.0;
    g->UpdatePlotArea();
  }
}

ZCustomShapeWindow::~ZCustomShapeWindow() {
  DisconnectAll();
  // barGrid_ is a member and is destroyed before the base class is torn down, so a graph still
  // pointing at it has to let go here; a graph with another grid is left alone.
  if (Graph() && Graph()->xGrid == &barGrid_) Graph()->xGrid = nullptr;
  ZLockGuard guard(barGrid_.Lock());
  barGrid_.ClearLines();
}

void ZCustomShapeWindow::OnShapeEdited(ZEventArgs32B*) { ExecuteOnChange(this); }

ZString ZCustomShapeWindow::FormatAxisValue(ZGraphEditor&, double value) {
  return DoubleToString(value, 2);
}
