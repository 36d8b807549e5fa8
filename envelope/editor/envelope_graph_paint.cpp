// The envelope graph's painting: the filled area, the curve, the rubber band, the
// smoothing rods, the points, the curvature circles and the value hint; the pictures
// of envelope presets (their curve is the model's thumbnail).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/content_ref.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/envelope_graph_p.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "presets/presets_file.h"
#include "text/two_color_source.h"
#include "text/units.h"

using namespace kv::envelope_internal;

namespace {

ZColor WithAlpha(ZColor c, uint32_t a) {
  // The clamp comes before the cast, or 256 would wrap to 0 and turn an opaque colour invisible.
  c.SetA(static_cast<uint8_t>(std::min<uint32_t>(a, 255)));
  return c;
}

// The corners may come in either order, so a band drawn up or to the left works as well. The slack
// of 1e-10 keeps a point lying on the edge inside.
bool InBand(const ZEnvelopePoint& p, const double* a, const double* b) {
  const double x0 = std::min(a[0], b[0]), x1 = std::max(a[0], b[0]);
  const double y0 = std::min(a[1], b[1]), y1 = std::max(a[1], b[1]);
  return x0 <= p.x + 1e-10 && p.x <= x1 + 1e-10 && y0 <= p.y + 1e-10 && p.y <= y1 + 1e-10;
}

// The preset picture's bitmap, kept alive by the content that shows it.
struct ZKeptEnvelopeIcon final : ZContentPart {
  ZBitmap bitmap;
  ZKeptEnvelopeIcon(int32_t w, int32_t h) : bitmap(w, h) {}
  ZContentPart* Clone() const override {
    // Starts from an empty bitmap because the assignment on the next line replaces it anyway. The
    // caller owns the returned object.
    auto* copy = new ZKeptEnvelopeIcon(0, 0);
    copy->bitmap = bitmap;
    return copy;
  }
};

}  // namespace

// The point goes from the envelope's units to a pixel and from there into the editor's range, so
// the text agrees with the editor's axes even when the two ranges differ. With an editor range of
// 0 to 10, a fraction of 0.25 reads as 2.5.
ZString FormatGraphPoint(ZGraphEditor& editor, ZEnvelopeGraph& layer, const ZEnvelopePoint& point) {
  const double xy[2] = {editor.xMin + (editor.xMax - editor.xMin) * editor.Fx(layer.ToPixelX(point.x)),
                        editor.yMin + (editor.yMax - editor.yMin) * editor.Fy(layer.ToPixelY(point.y))};
  return editor.pointFormatter(editor, xy);
}

// A callback replaces the default text entirely; its result is used even if it is empty.
ZString ZEnvelopeGraph::PointText(ZGraphEditor& editor, const ZEnvelopePoint& point) {
  return pointTextCallback ? pointTextCallback(*this, point) : FormatGraphPoint(editor, *this, point);
}

// Takes a copy of the envelope under the lock, samples the curve once per visible pixel column,
// then draws from back to front: fill, curve, rubber band, rods, points, curvature circles. It
// ends by updating hoverPoint and the hint, so those depend on a paint having run.
void ZEnvelopeGraph::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  if (!envelope_ || envelope_->Count() == 0) return;
  const ZRect clip = drawer.GetClipRect();
  const ZRect& plot = editor.PlotArea();
  const ZRect inside{std::max(clip.left, plot.left), std::max(clip.top, plot.top), std::min(clip.right, plot.right),
                     std::min(clip.bottom, plot.bottom)};
  if (inside.IsEmpty()) return;
  // Puts the caller's clip back on each way out, including the early return for an empty copy and
  // an exception.
  struct Restore {
    ZDrawer& d;
    ZRect r;
    ~Restore() { d.SetClipRect(r); }
  } restore{drawer, clip};
  drawer.SetClipRect(inside);

  ZColor colour;
  GetColor(colour, editor, drawer);
  const uint32_t a = colour.A();
  // Scales the alpha to about 200/256: 255 gives 200, 127 gives 100 and 0 stays 0. The fill below
  // uses 100 in the same formula.
  const ZColor line = WithAlpha(colour, ((a + 1) * 200) / 256);
  const int32_t circleRadius = Metric(editor, 4), pointRadius = Metric(editor, 3);
  const int32_t knobHeight = ScaledMetric(editor, 10, true), rodThickness = Metric(editor, 3);
  const int32_t minRod = Metric(editor, 8);
  const int32_t c0 = inside.left, c1 = inside.right;

  {
    ZLockGuard guard(envelope_->lock, true, ZLockable::kShared);
    // The copy and the segments are made under one lock, so the curve and the points drawn on it
    // belong to the same state. The lock is then released, and the drawing does not hold up other
    // users of the envelope.
    paintSnapshot.CopyFrom(*envelope_);
    envelope_->BuildSegments(evaluator, true, false);
  }
  const ZEnvelope& e = paintSnapshot;
  const int32_t count = e.Count();
  // Asked again because the first count was read without the lock and may have changed since.
  if (count == 0) return;
  // Both edge columns count: from 10 to 19 makes ten samples.
  const int32_t n = c1 - c0 + 1;
  std::vector<double> values(static_cast<size_t>(n));
  // The end is the left edge of the column after the last, so dividing the span by n gives exactly
  // one pixel per sample.
  const double x0 = PixelToX(editor, c0, false), x1 = PixelToX(editor, static_cast<double>(c1) + 1, false);
  // Without segments the samples keep the zeros the vector was made with.
  if (evaluator.SegmentCount() > 0) evaluator.RenderRange(values.data(), x0, (x1 - x0) / n, n);
  // A value that is no number would otherwise reach the pixel conversion.
  for (double& v : values)
    if (!std::isfinite(v)) v = e.minY;

  if (graphFlags & kFill) {
    fillPoints.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      fillPoints[i] = {static_cast<double>(c0 + i), ToPixelY(std::clamp(values[i], e.minY, e.maxY))};
    // The same colour twice gives an even fill, drawn between the curve and the pixel row of
    // baseValue.
    ZTwoColorSource fill(WithAlpha(colour, ((a + 1) * 100) / 256).value, WithAlpha(colour, ((a + 1) * 100) / 256).value);
    drawer.PaintHorizontalGraph(fillPoints, Rounded(ToPixelY(e.baseValue)), fill, zmode::kAlphaBlend, {0, 0});
  }

  const bool interactive = (flags & kInteractive) != 0;
  const ZPen pen{line, std::max(1, Metric(editor, 2)), zmode::kAlphaBlend};
  // Each segment is a stroke of its own, with a bare LineToF before and after it.
  for (int32_t j = 0; j + 1 < count; ++j) {
    const ZEnvelopePoint& pa = e.Point(j);
    const ZEnvelopePoint& pb = e.Point(j + 1);
    const int64_t s = Rounded(ToPixelX(pa.x)), t = Rounded(ToPixelX(pb.x));
    // Segments wholly left or right of the clip are skipped; those that cross an edge are cut to
    // it by the column loop.
    if (t < c0 || s > c1) continue;
    drawer.LineToF();
    // Adds the point's exact position, since the column samples can miss it: a peak at pixel 100.4
    // lies between columns 100 and 101.
    if (interactive && s >= c0) drawer.LineToF(ZPointF{ToPixelX(pa.x), ToPixelY(pa.y)}, pen);
    // Cutting the range to c0 and c1 also keeps the index col - c0 inside the samples.
    for (int64_t col = std::max<int64_t>(s, c0); col <= std::min<int64_t>(t, c1); ++col)
      drawer.LineToF(ZPointF{static_cast<double>(col), ToPixelY(values[col - c0])}, pen);
    if (interactive && t <= c1) drawer.LineToF(ZPointF{ToPixelX(pb.x), ToPixelY(pb.y)}, pen);
    drawer.LineToF();
  }

  const ZEnvelopeGraphPointer* band = nullptr;
  // An index below zero marks an idle record. The loop has no break, so if several records held a
  // band the last one would be shown.
  for (const ZEnvelopeGraphPointer& r : pointers)
    if (r.index >= 0 && r.kind == kDragRubberBand) band = &r;
  if (band) {
    ZColor s3;
    drawer.GetStyleColor(s3, 3);
    // The corners are kept in the envelope's units and converted at each paint.
    int32_t bx0 = Rounded(ToPixelX(bandStart[0])), by0 = Rounded(ToPixelY(bandStart[1]));
    int32_t bx1 = Rounded(ToPixelX(bandCurrent[0])), by1 = Rounded(ToPixelY(bandCurrent[1]));
    if (bx0 > bx1) std::swap(bx0, bx1);
    if (by0 > by1) std::swap(by0, by1);
    // An alpha of 255 becomes (255 * 50 + 50) / 256 = 50.
    drawer.FillRectangle({bx0, by0, bx1, by1}, WithAlpha(s3, (s3.A() * 50u + 50) / 256), zmode::kAlphaBlend);
    drawer.Rectangle({bx0, by0, bx1, by1}, ZColor(0xFF030000u), zmode::kAlphaBlend);
  }

  if (e.drawingMode != kEnvelopeDrawing && interactive && count >= 2)
    for (int32_t i = 0; i < count; ++i) {
      const ZEnvelopePoint& pt = e.Point(i);
      const int32_t X = Rounded(ToPixelX(pt.x)), Y = Rounded(ToPixelY(pt.y));
      double left, right;
      GetSmoothingLimits(e, i, left, right);
      // In bells mode, or with the sides locked, smoothX1 serves both sides.
      const double s2 = (e.drawingMode == kEnvelopeBells || (pt.flags & kPointLockSides)) ? pt.smoothX1 : pt.smoothX2;
      // Interpolates from the point to its limit on each side. With x 0.25, a right limit of 0.375
      // and a smoothing of 0.48, the rod ends at 0.13 + 0.18 = 0.31.
      const double L = (1 - pt.smoothX1) * pt.x + pt.smoothX1 * left, R = (1 - s2) * pt.x + s2 * right;
      // A rod reaches at least minRod pixels to each side, so one with zero smoothing can still be
      // seen.
      const int32_t l = std::min(Rounded(ToPixelX(L)), X - minRod), r = std::max(Rounded(ToPixelX(R)), X + minRod);
      const int32_t half = rodThickness / 2, knob = knobHeight / 2;
      drawer.FillRectangle({l, Y - half, r, Y + half}, line, zmode::kAlphaBlend);
      drawer.FillRectangle({l - half, Y - knob, l + half, Y + knob}, line, zmode::kAlphaBlend);
      drawer.FillRectangle({r - half, Y - knob, r + half, Y + knob}, line, zmode::kAlphaBlend);
    }

  if (e.showPoints)
    for (int32_t i = 0; i < count; ++i) {
      const ZEnvelopePoint& pt = e.Point(i);
      ZColor c = line;
      // Both axes must be fixed; a point fixed in one keeps the line's colour.
      const bool pinned = (pt.flags & (kPointFixedX | kPointFixedY)) == (kPointFixedX | kPointFixedY);
      // Points inside an open band already look selected before the release. Selection is tested
      // first, so a selected locked point shows as selected.
      if ((pt.flags & kPointSelected) || (band && InBand(pt, bandStart, bandCurrent)))
        c = ZColor(0xFF00FF00u);
      else if ((pt.flags & kPointLocked) || pinned)
        c = ZColor(0xFFFF0000u);
      drawer.FillCircle({Rounded(ToPixelX(pt.x)), Rounded(ToPixelY(pt.y))}, pointRadius, c, zmode::kAlphaBlend);
    }

  if (e.drawingMode == kEnvelopeNormal)
    for (int32_t i = 0; i + 1 < count; ++i) {
      // The handle belongs to the segment that starts at point i, so the last point has none, and
      // segment types with neither x nor curvature to set are skipped.
      if (!(EnvelopeModeHandles(e.Point(i).type) & (kModeHasX | kModeHasCurvature))) continue;
      double hx, hy;
      GetCurvatureHandle(e, evaluator, i, hx, hy);
      const ZPoint at{Rounded(ToPixelX(hx)), Rounded(ToPixelY(hy))};
      drawer.FillCircle(at, circleRadius, ContrastColor(line), zmode::kAlphaBlend);
      drawer.Circle(at, circleRadius, line, zmode::kAlphaBlend);
    }

  // The value hint follows the mouse's pointer record only.
  ZString text;
  const ZEnvelopeGraphPointer& r0 = pointers[0];
  if (r0.index < 0) {
    const int32_t hit = HitPoint(editor, false, editor.mousePosition.x, editor.mousePosition.y);
    // The index must also fit the copy, which is what the text is read from.
    if (hit >= 0 && hit < count) {
      hoverPoint = hit;
      text = PointText(editor, e.Point(hit));
    } else if (clip.left <= plot.left && clip.top <= plot.top && clip.right >= plot.right && clip.bottom >= plot.bottom) {
      // Reached only when the whole plot is being painted. A partial repaint that hits no point
      // leaves hoverPoint as it was.
      hoverPoint = -1;
    }
  } else {
    hoverPoint = r0.index;
    const int32_t i = r0.index;
    // Each case checks its index against the copy, because the envelope may have lost points since
    // the drag began. A line needs i + 1 as well.
    switch (r0.kind) {
      case kDragRubberBand:
        text = ZString::FromUtf8(editor.xFormatter(editor, bandStart[0]).ToUtf8() + ", " +
                                 editor.FormatYValue(bandStart[1]).ToUtf8() + "\n" +
                                 editor.xFormatter(editor, bandCurrent[0]).ToUtf8() + ", " +
                                 editor.FormatYValue(bandCurrent[1]).ToUtf8());
        break;
      case kDragCurvature:
        if (i < count) text = e.Point(i).GetShapeDescription();
        break;
      case kDragMoveLine:
        if (i + 1 < count)
          text = ZString::FromUtf8("A = " + PointText(editor, e.Point(i)).ToUtf8() + "\nB = " +
                                   PointText(editor, e.Point(i + 1)).ToUtf8());
        break;
      case kDragSmoothLeft:
        if (i < count) text = FormatPercent(e.Point(i).smoothX1);
        break;
      case kDragSmoothRight:
        if (i < count) text = FormatPercent(e.Point(i).smoothX2);
        break;
      default:
        if (i < count) text = PointText(editor, e.Point(i));
        break;
    }
  }
  // With no text the hint is left as it is, not cleared.
  if (text.Length() > 0) editor.SetHint(text, ZColor(0u));
}

// --- preset pictures ---

bool ZEnvelopeGraph::MakePresetIcon(ZDataItem& preset, ZContentRef& content) {
  // A temporary envelope takes the preset, so the one being edited is only read, for its ranges.
  ZEnvelope shown;
  {
    ZLockGuard guard(envelope_ ? envelope_->lock : nullptr, true, ZLockable::kShared);
    if (envelope_) {
      shown.minX = envelope_->minX, shown.maxX = envelope_->maxX;
      shown.minY = envelope_->minY, shown.maxY = envelope_->maxY;
    }
    // Read as a preset of the tree, so the points are rescaled into these ranges.
    ZDataItem* root = &preset;
    while (root->Parent()) root = root->Parent();
    // The flag is set on the caller's own tree for the length of the read, so the old flags are
    // put back both after success and before an exception is passed on.
    const uint8_t rootFlags = root->flags;
    root->flags |= kPresetTreeFlag;
    try {
      shown.SerializePreset(0, preset, true);
    } catch (...) {
      root->flags = rootFlags;
      throw;
    }
    root->flags = rootFlags;
  }
  ZControl* control = Owner();
  // These sizes hold only when the layer has no owner; with one they come from the style and may
  // be zero.
  int32_t w = 48, h = 48;
  ZStyleContext context;
  ZColor background(0u);
  if (control) {
    w = Metric(*Owner(), 48);
    h = ScaledMetric(*Owner(), 48, true);
    context = control->MakeStyleContext();
    background = control->GetStyleColor(4);
  }
  auto kept = std::make_shared<ZKeptEnvelopeIcon>(std::max(0, w), std::max(0, h));
  ZBitmap& bitmap = kept->bitmap;
  // An empty size skips the drawing, but the content is still filled in and the result is still
  // true.
  if (bitmap.Width() > 0 && bitmap.Height() > 0) {
    bitmap.Fill(WithAlpha(background, 0));
    ZDrawerToZBitmap d(bitmap, context);
    // The frame is drawn at an eighth of the background's alpha, 32 for 255, and kCopy writes it
    // without blending into the transparent fill.
    d.Rectangle({0, 0, bitmap.Width() - 1, bitmap.Height() - 1}, WithAlpha(background, (background.A() + 1u) / 8),
                zmode::kCopy);
    shown.DrawThumbnail(d, zmode::kOverlay);
  }
  ZContentRef::FromBitmap(content, &bitmap, 0);
  // The content was given the address of a bitmap inside kept, so it must also hold kept itself.
  // Moving the shared pointer does not move the bitmap, and the address stays valid.
  content.MakeWritable().KeepBitmap(std::move(kept));
  return true;
}
