// What the envelope graph's sources share: the editor's style metrics and the one
// integer pixel of a double.
#pragma once

#include <cmath>
#include <cstdint>

#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_grid.h"
#include "gui/window/style.h"

namespace kv::envelope_internal {

// The style's metric of the editor's element; 0 without a style.
inline int32_t Metric(ZGraphEditor& editor, int32_t index) {
  ZStyleWindowPainter* painter = editor.Style() ? editor.Style()->GetWindowPainter(&editor) : nullptr;
  return painter ? painter->GetMetric(index) : 0;
}

inline int32_t ScaledMetric(ZGraphEditor& editor, int32_t index, bool vertical) {
  ZStyleWindowPainter* painter = editor.Style() ? editor.Style()->GetWindowPainter(&editor) : nullptr;
  return painter ? painter->ScaleValue(&editor, painter->GetMetric(index), vertical) : 0;
}

// Truncated toward zero, as hit tests and columns take pixels.
inline int32_t Truncated(double v) { return GraphPixel(v); }
// Rounded, as painting takes them.
inline int32_t Rounded(double v) { return GraphPixel(std::floor(v + 0.5)); }

// A span that would divide by (nearly) zero, or is no number, counts as the least one.
inline double Floored(double span, double least) { return std::fabs(span) >= least ? span : least; }

}  // namespace kv::envelope_internal
