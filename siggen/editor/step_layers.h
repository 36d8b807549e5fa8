// The step sequence in a graph editor: ZStepGraphLayer draws each step as a bar from
// the base value to its value and edits the values with the pointer
// (ZParameterGraphLayer); ZShapedStepGraphLayer draws, for a signal generator, the
// curve the generator renders from the whole sequence instead, step shapes included.
//
//   ZShapedStepGraphLayer steps;
//   steps.values = values; steps.count = &count;   // the owner's 32 doubles and count
//   steps.minimum = -1;
//   editor->AddLayer(&steps, true);
//
// Values are rounded to single precision before they are stored.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/core/geometry.h"
#include "siggen/editor/parameter_graph_layer.h"
#include "siggen/shape_tables.h"

class ZSignalGenerator;

class ZStepGraphLayer : public ZParameterGraphLayer {
 public:
  ZStepGraphLayer() { minimum = 0, maximum = 1; }

  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;
  int32_t GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*& custom) override {
    (void)windowPoint, (void)custom;
    return PointerCursor(editor);
  }

  // With a generator and a selected type, the step takes that type first (and the
  // generator's step shape event fires); then the value is stored.
  void SetStepValue(int32_t step, double value);

  double* values = nullptr;
  int32_t* count = nullptr;
  ZSignalGenerator* generator = nullptr;
  // The shape type edited steps take; -1: they keep theirs.
  int32_t selectedType = -1;
  uint8_t barOpacity = 220;

 protected:
  int32_t ItemCount() const override;
  double ItemValue(int32_t index) const override { return values[index]; }
  void StoreValue(int32_t index, double value) override { SetStepValue(index, value); }
};

class ZShapedStepGraphLayer : public ZStepGraphLayer {
 public:
  // Without a generator, the bars.
  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;

  const std::vector<ZPointF>& CurvePoints() const { return points_; }

 private:
  float curve_[kShapePoints] = {};
  std::vector<ZPointF> points_;
};
