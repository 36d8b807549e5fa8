/*
 * Ties a layer to its editor and turns value ranges into pixels. UpdateTransform derives offsets,
 * scales and their inverses from the layer's ranges and the editor's plot area and view. The
 * ToPixel and FromPixel functions read only those stored results, so it has to run again after any
 * of these inputs changes. GetColor blends style colour, own colour and opacity, and the
 * destructor unhooks the layer from its editor.
 */
#include "envelope/editor/graph_layer.h"

#include <algorithm>
#include <cmath>

#include "envelope/editor/graph_editor.h"
#include "graphics/core/offset_drawer.h"

namespace {

// A span or extent that would divide by (nearly) zero, or is no number, counts as
// the smallest one.
double Floored(double span, double least) { return std::fabs(span) >= least ? span : least; }

uint8_t ClampAlpha(double a) { return static_cast<uint8_t>(std::clamp(a, 0.0, 255.0)); }

}  // namespace

ZGraphLayerControl::ZGraphLayerControl(ZGraphEditor* editor, ZGraphLayer* layer)
    : ZControl(editor), layer(layer), editor(editor) {
  SetControlType(ZControlType::kNoBackground);  // nobackground
  flags.overlayControl = true;
  flags.pressedLook = false;
  flags.tabStop = false;
  flags.mouseTransparent = true;
}

void ZGraphLayerControl::PaintContent(ZDrawer& drawer) {
  const ZRect& area = editor->LayerArea();
  ZOffsetDrawer shifted(&drawer, {-area.left, -area.top});
  layer->Paint(*editor, shifted);
}

ZGraphLayer::~ZGraphLayer() {
  // Both pointers are cleared before the calls, so code reached from Destroy or RemoveLayer finds
  // neither set.
  if (ZGraphEditor* editor = owner_) {
    owner_ = nullptr;
    if (control_) {
      ZControl* c = control_;
      control_ = nullptr;
      ZControl::Destroy(c);
    }
    editor->RemoveLayer(this);
  }
  if (attachedKind == 2 && attachedOwned) delete attached;
  attached = nullptr;
  attachedKind = 0;
}

ZColor& ZGraphLayer::GetColor(ZColor& out, ZGraphEditor&, ZDrawer& drawer) {
  ZColor style;
  drawer.GetStyleColor(style, colourIndex);
  uint32_t alpha;
  if (ownColour.A() != 0) {
    const uint32_t a = ClampAlpha(ownColour.A() * static_cast<double>(opacity));
    out = ownColour;
    // The + 1 lets a full own alpha keep the style's exactly: 256 * 200 >> 8 = 200. At opacity
    // 0.5, a is 127 and the result 100.
    alpha = ((a + 1) * style.A()) >> 8;
  } else {
    out = style;
    alpha = ClampAlpha(style.A() * static_cast<double>(opacity));
  }
  out.SetA(static_cast<uint8_t>(alpha < 2 ? 1 : alpha));
  return out;
}

int32_t ZRangedGraphLayer::UpdateTransform(ZGraphEditor& editor) {
  lastRanges[0] = xMin, lastRanges[1] = xMax, lastRanges[2] = yMin, lastRanges[3] = yMax;
  const ZRect& plot = editor.PlotArea();
  const double xSpan = xMax - xMin, ySpan = yMax - yMin;
  double x0 = xMin, x1 = xMax, y0 = yMin, y1 = yMax;
  if (flags & kXFollowsView) {
    x0 = xMin + xSpan * editor.viewXStart.Get();
    x1 = xMin + xSpan * editor.viewXEnd.Get();
  }
  if (flags & kYFollowsView) {
    y0 = yMin + ySpan * editor.viewYStart.Get();
    y1 = yMin + ySpan * editor.viewYEnd.Get();
  }
  // With x from 0 to 10, a view of 0.25 to 0.75 and a plot from 100 to 600, ex is 5 and xScale
  // 100, so value 5 lands on pixel (5 - 2.5) * 100 + 100 = 350.
  const double ex = Floored(x1 - x0, ZGraphEditor::kMinSpan);
  const double ey = Floored(y1 - y0, ZGraphEditor::kMinSpan);
  const double width = Floored(static_cast<double>(plot.right) - plot.left, 1);
  const double height = Floored(static_cast<double>(plot.bottom) - plot.top, 1);
  xOffset = -x0;
  plotLeft = plot.left;
  xScale = width / ex;
  xInverseScale = ex / width;
  yOffset = -y0;
  plotBottom = plot.bottom;
  // Negative because pixels grow downwards while values grow upwards; y0 lands on plotBottom.
  yScale = -height / ey;
  yInverseScale = -ey / height;
  xInverseRange = 1 / Floored(xSpan, ZGraphEditor::kMinSpan);
  yInverseRange = 1 / Floored(ySpan, ZGraphEditor::kMinSpan);
  return plot.bottom - plot.top - 1;
}

ZString ZFormattedGraphLayer::FormatValue(ZGraphEditor& editor, double value) {
  return editor.xFormatter(editor, value);
}
