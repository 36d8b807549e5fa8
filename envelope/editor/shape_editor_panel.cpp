/*
 * Builds the window in which one envelope is edited in place, and draws position lines over a
 * graph. The constructor sets up the window, the grids and the layer; CreateGraph then adds the
 * graph editor, the preset bar and the clipboard buttons around that same layer. A change the
 * envelope reports comes back through OnEnvelopeChanged as a repaint.
 */
#include "envelope/editor/shape_editor_panel.h"

#include <algorithm>
#include <cmath>

#include "envelope/editor/envelope_graph_p.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/window/top_level_window.h"

namespace {

// Rounds to nearest because 0.29 * 100 falls just below 29 in binary, where a plain cast would
// give 28.
int32_t Percent(double v) { return static_cast<int32_t>(std::lround(v * 100)); }

}  // namespace

// --- position lines ---

void ZPositionLineLayer::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  ZEventArgs24 arg{nullptr, this, 0};
  // Fired before anything is read, so a handler can still set the value or the line counts for
  // this paint.
  paintEvent.ExecuteImmediately(&arg);
  ZColor colour;
  GetColor(colour, editor, drawer);
  const int32_t width = styleLineWidth ? std::max(1, kv::envelope_internal::Metric(editor, 1)) : 1;
  const ZRect& plot = editor.PlotArea();
  const double x0 = editor.viewXStart.Get(), x1 = editor.viewXEnd.Get();
  const double span = kv::envelope_internal::Floored(x1 - x0, ZGraphEditor::kMinSpan);
  auto line = [&](double x, ZColor c) {
    const ZPen pen{c, width, zmode::kAlphaBlend};
    if (wholePixels) {
      const int32_t px = static_cast<int32_t>(std::lround(x));
      drawer.Line({px, plot.top}, {px, plot.bottom}, pen);
    } else {
      drawer.LineToF();
      drawer.LineToF(ZPointF{x, static_cast<double>(plot.top)}, ZPointF{x, static_cast<double>(plot.bottom)}, pen);
      drawer.LineToF();
    }
  };
  for (int32_t i = 0; i < std::min(count, 1); ++i) {
    const double v = valueLink ? *valueLink : value;
    // The negated test also drops NaN. A position outside the view takes its faint lines with it.
    if (!(v >= std::min(x0, x1) && v <= std::max(x0, x1))) continue;
    const double x = plot.left + (v - x0) * (plot.right - plot.left) / span;
    line(x, colour);
    // The faint lines: k pixels away at 1 / (k + 1) of the alpha.
    for (int32_t k = 1; k < linesBefore; ++k) {
      // The loop starts at 1, so linesBefore = 3 gives two faint lines; with a colour alpha of 128
      // they get 64 and 42.
      ZColor c = colour;
      c.SetA(static_cast<uint8_t>(colour.A() / (k + 1)));
      line(x - k, c);
    }
    for (int32_t k = 1; k < linesAfter; ++k) {
      ZColor c = colour;
      c.SetA(static_cast<uint8_t>(colour.A() / (k + 1)));
      line(x + k, c);
    }
  }
}

// --- the panel ---

ZShapeEditorPanel::ZShapeEditorPanel(ZControl* owner, const ZString& id, const ZString& title, ZEnvelope* edited)
    : ZControl(nullptr, id) {
  ZTopLevel::CreateWindow(this, owner, title, 1, {0, 0}, {1, 1}, 0, 0);
  if (owner) InheritStyle(owner);
  if (edited) {
    xGrid_.SetPercentLines(Percent(edited->minX), Percent(edited->maxX), 20);
    yGrid_.SetPercentLines(Percent(edited->minY), Percent(edited->maxY), 20);
  }
  layerPointer_ = &layer_;
  layer_.SetEnvelope(edited, false);
  CreateGraph(edited);
}

ZShapeEditorPanel::~ZShapeEditorPanel() {
  // The envelope outlives the panel, so its changed event has to let go of this receiver before
  // the members are destroyed.
  DisconnectAll();
}

void ZShapeEditorPanel::CreateGraph(ZEnvelope* edited) {
  saveSubControlState = false;
  SetCaptionType(2);
  if (edited) {
    ownEnvelope_.CopyFrom(*edited);
    // Every change of the edited envelope, from the graph, a preset or the clipboard,
    // repaints the graph.
    edited->changed.ConnectOnce(this, &ZShapeEditorPanel::OnEnvelopeChanged);
  }
  graphEditor_ = new ZGraphEditor(this, ZString("EnvelopeEditorGraph"));
  SetClientControl(graphEditor_);
  graphEditor_->SetHelp(ZString("<name>Graph editor</name> lets you edit the envelope graph."));
  graphEditor_->AddLayer(&layer_, true);
  graphEditor_->minClientSize = {400, 400};
  graphEditor_->xGrid = &xGrid_;
  graphEditor_->yGrid = &yGrid_;
  presets_.SetEnvelopeSource(&layer_, this);
  CreatePresetButtons(presets_, this, 1, false, false, true);
  CreateClipboardButtons(presets_, this);
}

void ZShapeEditorPanel::OnEnvelopeChanged(ZEventArgs32B*) {
  // The subscription is made before the graph editor exists, so a change reported in between would
  // find a null pointer here.
  if (graphEditor_) graphEditor_->Invalidate();
}
