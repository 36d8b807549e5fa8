// ZShapeViewer: the preview of one period of what a signal generator would render
// from its pending settings, drawn anew at every paint. Dragging it sideways, the
// wheel and a double click edit the generator's phase; the pointer stays in place
// while it drags (one viewer width of motion is a shift of 1).
//
//   auto* viewer = new ZShapeViewer(panel, &generator);   // edits generator.pendingShape.phase
//   viewer->changeEvent.Connect(panel, &Panel::OnPhaseEdited);
//
// ReadShapeTable reads a padded 8192-point table (kvdsp::WavetableHolder) at a
// ramp of phases, directly (mode 0) or through one of the 29 phase shapers.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/wavetable.h"
#include "graphics/core/geometry.h"
#include "gui/window/control.h"
#include "siggen/shape_tables.h"

class ZSignalGenerator;

// Reads n values at the phases start, start + step, ... (each modulo 1). Mode 0
// interpolates linearly or, with cubic, over four entries; modes 1 to 29 shape the
// phases with the shaper of that mode, whose parameters run from mixStart by mixStep
// (held to 0..1; one value for all when the step is below 1e-10). Other modes read
// as mode 0.
void ReadShapeTable(const kvdsp::WavetableHolder& table, int32_t mode, float* out, double start, double step,
                    double mixStart, double mixStep, int32_t n, bool cubic);

class ZShapeViewer : public ZControl {
 public:
  ZShapeViewer(ZControl* parent, ZSignalGenerator* generator);

  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return 3; }
  void PaintContent(ZDrawer& drawer) override;
  int32_t OnEvent(ZInputEvent& event) override;
  int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom) override;

  bool Dragging() const { return dragging_; }
  // The curve of the last paint.
  const std::vector<ZPointF>& Points() const { return points_; }

  ZSignalGenerator* generator;
  // The edited phase; null makes the viewer read-only.
  double* phase = nullptr;
  int32_t readMode = 0;
  double readMix = 0;

 private:
  void SetPhase(double value);

  ZPoint reference_;
  bool dragging_ = false;
  std::vector<ZPointF> points_;
  std::vector<float> values_;
  float table_[kShapePoints + 3] = {};
};
