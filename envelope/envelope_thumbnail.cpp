// The envelope's thumbnail curve: preset pictures, and hosts that show an envelope
// without its editor.
#include <cmath>
#include <vector>

#include "envelope/envelope.h"
#include "envelope/envelope_evaluator.h"
#include "graphics/core/drawer.h"

namespace {

// The least y span drawn across the height; the graph editor's own limit.
constexpr double kMinSpan = 1e-10;

}  // namespace

void ZEnvelope::DrawThumbnail(ZDrawer& drawer, ZDrawingMode mode) const {
  const int32_t w = drawer.GetWidth(), h = drawer.GetHeight();
  if (w < 3 || h < 3) return;
  ZEnvelopeEvaluator local;
  BuildSegments(local, true, true);
  const int32_t n = w - 2;
  std::vector<double> values(static_cast<size_t>(n), minY);
  if (local.SegmentCount() > 0) local.RenderRange(values.data(), minX, (maxX - minX) / n, n);
  ZColor c;
  drawer.GetStyleColor(c, 1);
  const ZPen pen{c, 1, mode};
  const double span = std::fabs(maxY - minY) >= kMinSpan ? maxY - minY : kMinSpan;
  drawer.LineToF();
  for (int32_t i = 0; i < n; ++i) {
    const double v = std::isfinite(values[i]) ? values[i] : minY;
    drawer.LineToF(ZPointF{static_cast<double>(i + 1), (h - 2) - (v - minY) * (h - 2) / span}, pen);
  }
  drawer.LineToF();
}
