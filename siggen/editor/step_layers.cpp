/*
 * Turns step values into pixels for the graph editor, either as bars or as a polyline with a fill,
 * and stores edits to single steps. Both paint paths scale by the editor's current view, narrow
 * the drawer's clip to the plot and put the old clip back at the end; returns before that leave it
 * untouched. The shaped path renders the curve afresh on each paint into a member buffer, then
 * reduces it to one point per pixel column. Without a generator it falls back to the bars.
 */
#include "siggen/editor/step_layers.h"

#include <algorithm>
#include <cmath>

#include "dsp/kernel_table.h"
#include "siggen/signal_generator.h"
#include "text/two_color_source.h"

namespace {

// Rectangles that don't overlap give left > right or top > bottom, so callers test IsEmpty()
// before using the result as a clip.
ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Callers divide by the result. A span too small in either direction becomes kMinSpan; a larger
// reversed view keeps its sign.
double FlooredView(double v0, double v1) {
  const double view = v1 - v0;
  return std::fabs(view) >= ZGraphEditor::kMinSpan ? view : ZGraphEditor::kMinSpan;
}

}  // namespace

// --- ZStepGraphLayer ---

int32_t ZStepGraphLayer::ItemCount() const {
  if (!values || !count) return 0;
  // The owner's storage holds 32 steps, whatever its count says.
  return std::min(*count, kMaxSteps);
}

void ZStepGraphLayer::SetStepValue(int32_t step, double value) {
  if (step < 0 || step >= kMaxSteps || !values) return;
  // The type is written and the event fired before the value is stored, so a handler run here
  // still reads the old values[step].
  if (generator && selectedType != -1) {
    generator->shape.stepTypes[step] = selectedType;
    ZEventArgs32 arg{nullptr, this, 0, step};
    generator->stepShapeEvent.ExecuteImmediately(&arg);
  }
  values[step] = static_cast<float>(value);
}

void ZStepGraphLayer::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  const int32_t n = ItemCount();
  if (n <= 0) return;
  const ZRect& plot = editor.PlotArea();
  const double vx0 = editor.viewXStart.Get(), vx1 = editor.viewXEnd.Get();
  const double vy0 = editor.viewYStart.Get(), vy1 = editor.viewYEnd.Get();
  const double px = (plot.right - plot.left - 1) / FlooredView(vx0, vx1);
  const double w = px / n;
  // Below one pixel per step nothing is drawn: 31 pixels for 32 steps give w = 0.97. The negated
  // test also rejects NaN.
  if (!(w >= 1)) return;
  const double py = (plot.bottom - plot.top - 1) / FlooredView(vy0, vy1);
  const ZRect previous = drawer.GetClipRect();
  const ZRect clip = Intersect(previous, {plot.left + 1, plot.top + 1, plot.right - 1, plot.bottom - 1});
  if (clip.IsEmpty()) return;
  drawer.SetClipRect(clip);
  ZColor c;
  drawer.GetStyleColor(c, colourIndex);
  c.SetA(static_cast<uint8_t>((barOpacity * (c.A() + 1)) >> 8));
  const double span = Span();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t xa = GraphPixel(i * w - vx0 * px);
    const int32_t xb = GraphPixel((i + 1) * w - vx0 * px);
    const int32_t pv = GraphPixel(((values[i] - minimum) / span - vy0) * py);
    const int32_t pb = GraphPixel(((baseValue - minimum) / span - vy0) * py);
    // Edges are inclusive: a bar ends at xb and the next starts at xb + 1. Ordering pv and pb lets
    // bars hang below the base value too.
    ZRect bar{plot.left + 1 + xa, std::max(plot.top + 1, (plot.bottom - 1) - std::max(pv, pb)),
              plot.left + xb, std::min(plot.bottom - 1, (plot.bottom - 1) - std::min(pv, pb))};
    if (bar.right - bar.left >= 2) ++bar.left, --bar.right;
    drawer.FillRectangle(bar, c, zmode::kAlphaBlend);
  }
  drawer.SetClipRect(previous);
}

// --- ZShapedStepGraphLayer ---

void ZShapedStepGraphLayer::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  if (!generator) {
    ZStepGraphLayer::Paint(editor, drawer);
    return;
  }
  ZStepSequence::Render(generator->shape, generator->pendingShape, curve_, 1.0);
  const ZRect& plot = editor.PlotArea();
  const ZRect previous = drawer.GetClipRect();
  const ZRect clip = Intersect(previous, plot);
  if (clip.IsEmpty()) return;
  drawer.SetClipRect(clip);
  ZColor colour;
  GetColor(colour, editor, drawer);
  const uint8_t a = std::max<uint8_t>(colour.A(), 1);
  colour.SetA(a);
  const double vy0 = editor.viewYStart.Get(), view = FlooredView(vy0, editor.viewYEnd.Get());
  const double height = plot.bottom - plot.top;
  const int32_t baseline = GraphPixel(std::nearbyint(plot.bottom - height * (0.5 - vy0) / view));
  const int64_t columns = int64_t{plot.right} - plot.left + 1;
  points_.resize(static_cast<size_t>(clip.right - clip.left + 1));
  int64_t previousK = -1;
  for (int32_t x = clip.left; x <= clip.right; ++x) {
    // With 8192 entries and 21 columns, column 1 maps to entry 390 and column 2 to 780, which then
    // takes the maximum of entries 391 to 780.
    const int64_t k =
        std::clamp<int64_t>((int64_t{x} - plot.left) * kShapePoints / columns, 0, kShapePoints - 1);
    float v;
    // The first visible column has no predecessor, and on plots wider than the table k can repeat,
    // which would leave an empty range to search.
    if (previousK < 0 || k <= previousK)
      v = curve_[k];
    else
      // The largest entry since the last column, so that a narrow peak still shows.
      v = kvdsp::MaxFloat(curve_ + previousK + 1, static_cast<int32_t>(k - previousK));
    previousK = k;
    const double clamped = std::clamp(static_cast<double>(v), -1.0, 1.0);
    points_[static_cast<size_t>(x - clip.left)] = {static_cast<double>(x),
                                                   plot.bottom - height * ((clamped + 1) * 0.5 - vy0) / view};
  }
  ZColor fill = colour;
  // The fill is fainter than the line: alpha 255 becomes 100.
  fill.SetA(static_cast<uint8_t>(((a + 1) * 100) >> 8));
  ZTwoColorSource colours(fill.value, fill.value);
  drawer.PaintHorizontalGraph(points_, baseline, colours, zmode::kAlphaBlend, {0, 0});
  ZPen pen;
  pen.colour = colour;
  pen.width = drawer.GetStyleMetric(2);
  pen.mode = zmode::kAlphaBlend;
  drawer.PaintHorizontalPolyLine(points_, pen, {0, 0});
  drawer.SetClipRect(previous);
}
