// The graph editor's painting: axis lines, the labels and grid lines of the bottom,
// left and right axes (from the grids when set, else evenly spaced), the diagonals,
// the layers, the crosshair, the value box or a layer's hint, and the zoom rectangle.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/exception.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"

namespace {

// Converts without an added half; the grid lines and the diagonals go through here, while the zoom
// rectangle uses RoundedPixel.
int32_t Pixel(double v) { return GraphPixel(v); }

int32_t RoundedPixel(double v) { return GraphPixel(v < 0 ? v - 0.5 : v + 0.5); }

// Keeps a divisor away from zero. A span at least as large as the floor keeps its sign, while a
// smaller one becomes the positive floor. NaN fails the comparison and so becomes the floor too.
double Floored(double span, double least) { return std::fabs(span) >= least ? span : least; }

// The alpha is capped before it is narrowed to a byte; without the cap 300 would wrap round to 44.
ZColor WithAlpha(ZColor c, uint32_t a) {
  c.SetA(static_cast<uint8_t>(std::min<uint32_t>(a, 255)));
  return c;
}

// The contrast colour: dark colours brightened to full, bright ones black.
ZColor Contrast(const ZColor& c) {
  // The largest channel decides the case and is the divisor, so the hue survives the brightening:
  // (64, 32, 16) becomes (255, 127, 63).
  const int32_t m = std::max({c.R(), c.G(), c.B()});
  // Black has no channel ratio to keep and would divide by zero below, so it becomes white.
  if (m == 0) return ZColor::FromBytes(255, 255, 255, c.A());
  if (m < 128)
    return ZColor::FromBytes(static_cast<uint8_t>(c.R() * 255 / m), static_cast<uint8_t>(c.G() * 255 / m),
                             static_cast<uint8_t>(c.B() * 255 / m), c.A());
  return ZColor::FromBytes(0, 0, 0, c.A());
}

// Rectangles that do not overlap give a result with left beyond right or top beyond bottom.
// Callers test IsEmpty before they use it as a clip.
ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Rectangle edges are inclusive, so the same x on both sides gives a bar one pixel wide.
void VBar(ZDrawer& d, int32_t x, int32_t top, int32_t bottom, const ZColor& c) {
  d.FillRectangle({x, top, x, bottom}, c, zmode::kAlphaBlend);
}

void HBar(ZDrawer& d, int32_t y, int32_t left, int32_t right, const ZColor& c) {
  d.FillRectangle({left, y, right, y}, c, zmode::kAlphaBlend);
}

uint32_t StyleByte(ZDrawer& d, int32_t index) { return static_cast<uint32_t>(d.GetStyleMetric(index)) & 0xFF; }

// Text layout flags of AlignedTextOut.
constexpr uint8_t kCentre = 1, kRight = 2, kBottom = 4, kMiddle = 8, kSingle = 0x10;

// Lines of a multi-line text, measured in the font.
ZPoint MeasureLines(ZFont* font, const ZString& text) {
  // Without a font the size is zero. Otherwise the width is that of the widest line and the height
  // the sum of all lines; an empty text or a trailing newline still measures one empty line.
  if (!font) return {0, 0};
  const std::string all = text.ToUtf8();
  ZPoint size{0, 0};
  size_t start = 0;
  for (;;) {
    const size_t end = all.find('\n', start);
    // On the last line end is npos, so the count is huge and substr stops at the end of the text.
    const ZPoint e = ZFont::GetTextExtent(*font, ZString::FromUtf8(all.substr(start, end - start)));
    size.x = std::max(size.x, e.x);
    size.y += e.y;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return size;
}

}  // namespace

void ZGraphEditor::PaintContent(ZDrawer& drawer) {
  // An empty plot returns before the event, so receivers hear only of paints that go on to draw.
  if (plot_.IsEmpty()) return;
  ZEventArgs24 arg{nullptr, this, 0};
  beforePaintEvent.ExecuteImmediately(&arg);
  ZColor c;
  drawer.GetStyleColor(c, 1);
  // Adding 1 to the alpha lets an opaque colour keep the whole metric: 128 * 256 >> 8 is 128
  // again.
  const ZColor text =
      axisColour.A() != 0 ? axisColour : WithAlpha(c, (StyleByte(drawer, 40) * (c.A() + 1u)) >> 8);
  ZColor major, minor;
  if (gridColour.A() != 0) {
    major = gridColour;
    // Minor lines get half the opacity, 255 giving 128; an alpha of 1 stays 1 and does not vanish.
    minor = WithAlpha(gridColour, (gridColour.A() + 1u) / 2);
  } else {
    major = WithAlpha(Contrast(c), (StyleByte(drawer, 38) * (c.A() + 1u)) >> 8);
    minor = WithAlpha(Contrast(c), (StyleByte(drawer, 39) * (c.A() + 1u)) >> 8);
  }
  const ZRect clip = drawer.GetClipRect();
  // PaintAxes narrows the clip while it draws, and an exception can leave it narrowed. The clip
  // saved above is therefore restored on both ways out, and the layers are painted even when the
  // axes failed.
  try {
    PaintAxes(drawer, text, major, minor);
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZGraphEditor::Paint axes");
  }
  drawer.SetClipRect(clip);

  // Cleared before the layers run because a layer may set a hint from its Paint. A hint therefore
  // lasts one paint unless the layer sets it again.
  hintText_ = ZString();
  // Read once per paint, so that the crosshair and the value box agree even if the mouse moves
  // meanwhile.
  mousePosition = GetMousePosition();
  bool topPass = false;
  // Runs from the last layer to the first, so layer 0 ends up on top of its pass. Top-pass layers
  // are only noted here and painted in the second loop, above all the others.
  for (int32_t i = layers_.Count() - 1; i >= 0; --i) {
    ZGraphLayer* layer = layers_[i];
    if (layer->flags & ZGraphLayer::kTopPass) topPass = true;
    if (!(layer->flags & ZGraphLayer::kTopPass) && (layer->flags & ZGraphLayer::kVisible) && !layer->control_)
      layer->Paint(*this, drawer);
  }
  if (topPass)
    for (int32_t i = layers_.Count() - 1; i >= 0; --i) {
      ZGraphLayer* layer = layers_[i];
      if ((layer->flags & ZGraphLayer::kTopPass) && (layer->flags & ZGraphLayer::kVisible) && !layer->control_)
        layer->Paint(*this, drawer);
    }

  const bool mouseInside = InsidePlot(mousePosition);
  if ((flags & (kCrosshairX | kCrosshairY)) && mouseInside) {
    ZColor s;
    drawer.GetStyleColor(s, 1);
    // The same scaling as for the axis colours, written out: an opaque style colour gives 80 * 256
    // >> 8 = 80.
    const ZColor cross = WithAlpha(s, (80u * s.A() + 80) >> 8);
    if (flags & kCrosshairY) HBar(drawer, mousePosition.y, plot_.left, plot_.right, cross);
    if (flags & kCrosshairX) VBar(drawer, mousePosition.x, plot_.top, plot_.bottom, cross);
  }
  if (hintText_.Length() == 0) {
    if ((flags & kValueHint) && mouseInside) {
      // Fx and Fy are taken as fractions of the full ranges, so the text shows axis values and not
      // view fractions.
      const double xy[2] = {xMin + (xMax - xMin) * Fx(mousePosition.x), yMin + (yMax - yMin) * Fy(mousePosition.y)};
      // Alpha 0 makes PaintValueBox choose the text colour itself, and the largest int32 as x
      // makes it place the box by the mouse.
      ZColor none{0u};
      PaintValueBox(drawer, pointFormatter(*this, xy), none, {2147483647, 2147483647});
    }
  } else {
    // A copy, because PaintValueBox writes its chosen colour back through the reference when the
    // alpha is 0; hintColour must keep what was set.
    ZColor colour = hintColour;
    PaintValueBox(drawer, hintText_, colour, hintPosition);
  }

  if (flags & kZoomRectActive) {
    const double w = plot_.right - plot_.left, h = plot_.bottom - plot_.top;
    const double vx = Floored(viewXEnd.Get() - viewXStart.Get(), kMinSpan);
    const double vy = Floored(viewYEnd.Get() - viewYStart.Get(), kMinSpan);
    // Maps view units to pixels: with a view of 0.25 to 0.75 the value 0.5 lands in the middle of
    // the plot. The y counterpart subtracts from the bottom, since pixel rows grow downwards.
    auto px = [&](double x) { return RoundedPixel(plot_.left + w * (x - viewXStart.Get()) / vx); };
    auto py = [&](double y) { return RoundedPixel(plot_.bottom - h * (y - viewYStart.Get()) / vy); };
    int32_t x0 = px(zoomRect[0]), y0 = py(zoomRect[1]), x1 = px(zoomRect[2]), y1 = py(zoomRect[3]);
    // The two corners can come in either order, but the rectangle needs its left and top edges
    // first.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    ZColor s;
    drawer.GetStyleColor(s, 4);
    drawer.FillRectangle({x0, y0, x1, y1}, WithAlpha(s, (50u * s.A() + 50) >> 8), zmode::kAlphaBlend);
    drawer.Rectangle({x0, y0, x1, y1}, ZColor(0xFF040000u), zmode::kAlphaBlend);
  }
}

void ZGraphEditor::PaintAxes(ZDrawer& drawer, const ZColor& text, const ZColor& major, const ZColor& minor) {
  if (flags & kAxisLines) {
    HBar(drawer, plot_.bottom, plot_.left, plot_.right, text);
    VBar(drawer, plot_.left, plot_.top, plot_.bottom, text);
  }
  // The snap lists describe the lines of the latest paint only, so they are emptied before
  // PaintAxis refills them.
  xSnap_.clear();
  ySnap_.clear();
  xSnapCompleted_ = ySnapCompleted_ = false;
  // Held to the end of the method, so the grid pointers are read and the lines computed under one
  // lock for all three axes. Formatters called by PaintAxis run under it as well.
  ZLockGuard hold(gridLock);
  for (int32_t axis = 0; axis < 3; ++axis) PaintAxis(drawer, axis, text, major, minor);

  auto diagonal = [&](double ax, double ay, double bx, double by) {
    const double w = plot_.right - plot_.left, h = plot_.bottom - plot_.top;
    const double vx = Floored(viewXEnd.Get() - viewXStart.Get(), kMinSpan);
    const double vy = Floored(viewYEnd.Get() - viewYStart.Get(), kMinSpan);
    auto at = [&](double x, double y) {
      return ZPoint{Pixel(plot_.left + (x - viewXStart.Get()) * w / vx),
                    Pixel(plot_.bottom - (y - viewYStart.Get()) * h / vy)};
    };
    const ZRect old = drawer.GetClipRect();
    // The line is clipped to the plot within the caller's clip, and the old clip returns
    // afterwards. Without any overlap nothing is drawn and the clip stays untouched.
    const ZRect inside = Intersect(old, plot_);
    if (!inside.IsEmpty()) {
      drawer.SetClipRect(inside);
      drawer.Line(at(ax, ay), at(bx, by), ZPen{major, 1, zmode::kAlphaBlend});
      drawer.SetClipRect(old);
    }
  };
  if (flags & kDiagonal) diagonal(xMin, yMin, xMax, yMax);
  if (flags & kAntiDiagonal) diagonal(xMin, yMax, xMax, yMin);
}

// axis 0 bottom, 1 left, 2 right.
void ZGraphEditor::PaintAxis(ZDrawer& drawer, int32_t axis, const ZColor& text, const ZColor& major,
                             const ZColor& minor) {
  const int32_t right = inner_.right, bottom = inner_.bottom;
  // A grid supplied for a layer wins over the editor's own grid of the same axis; with neither
  // set, the evenly spaced path at the end is used.
  ZGraphGrid* grid = axis == 0 ? (layerXGrid ? layerXGrid : xGrid)
                     : axis == 1 ? (layerYGrid ? layerYGrid : yGrid)
                                 : (layerRightGrid ? layerRightGrid : rightGrid);
  // The bottom axis always shows the visible part. A side axis does so only with its flag, and
  // otherwise keeps its whole range, 0 to 1.
  double s = 0, e = 1;
  if (axis == 0) {
    s = viewXStart.Get(), e = viewXEnd.Get();
  } else if ((axis == 1 && (flags & kLeftFollowsZoom)) || (axis == 2 && (flags & kRightFollowsZoom))) {
    s = viewYStart.Get(), e = viewYEnd.Get();
  }
  // The right axis shows the labels of a grid without asking kLabelsRight; only the evenly spaced
  // path tests that flag. It never draws lines.
  const bool labels = axis == 0 ? (flags & kLabelsX) != 0 : axis == 1 ? (flags & kLabelsLeft) != 0 : true;
  const bool lines = axis == 0 ? (flags & kGridX) != 0 : axis == 1 ? (flags & kGridY) != 0 : false;
  const ZRect strip = axis == 0   ? ZRect{plot_.left, plot_.bottom + 1, plot_.right, bottom}
                      : axis == 1 ? ZRect{0, plot_.top, plot_.left - 4, plot_.bottom}
                                  : ZRect{plot_.right + 4, plot_.top, right, plot_.bottom};
  ZFont* font = drawer.GetStyleFont(3);

  if (grid) {
    ZGraphLabelList result;
    // Success ends the method below, even when the clip leaves nothing to draw. A grid that
    // returns false falls through to the evenly spaced labels.
    if (grid->ComputeLines(drawer, strip, axis == 0 ? 1 : 2, result, {4, labels}, s, e, axis == 2 ? -1 : 3)) {
      const ZRect old = drawer.GetClipRect();
      // Wider than the label strip for the bottom and left axes, because their grid lines cross
      // the plot under the same clip.
      const ZRect area = axis == 0   ? ZRect{plot_.left, plot_.top, plot_.right, bottom}
                         : axis == 1 ? ZRect{0, plot_.top, plot_.right, plot_.bottom}
                                     : ZRect{plot_.right, plot_.top, right, plot_.bottom};
      const ZRect inside = Intersect(old, area);
      if (!inside.IsEmpty()) {
        drawer.SetClipRect(inside);
        if (labels)
          for (ZGraphLabel* l : result.labels) {
            if (l->label.IsEmpty()) continue;
            // The colour goes into a writable content, so that the grid's own lines keep their
            // settings.
            ZContent& content = l->label.MakeWritable();
            content.textColourIndex = -1;
            content.textColour = text.value;
            if (axis == 2) content.fontIndex = 3;
            const int32_t align = axis == 0 ? -1 : axis == 1 ? (kRight | kMiddle | kSingle) : (kMiddle | kSingle);
            ::PaintContent(l->label, drawer, l->labelRect, align);
          }
        if (lines) {
          std::vector<double>& snap = axis == 0 ? xSnap_ : ySnap_;
          const int32_t n = result.labels.Count();
          // With axis lines on, the outermost labels get no major line and no snap position: of 0,
          // 0.25, 0.5 and 1 only 0.25 and 0.5 remain. Fewer than three labels then give none.
          const int32_t first = (flags & kAxisLines) ? 1 : 0, last = (flags & kAxisLines) ? n - 2 : n - 1;
          auto bar = [&](int32_t at, const ZColor& colour) {
            if (axis == 0)
              VBar(drawer, at, plot_.top, plot_.bottom, colour);
            else
              HBar(drawer, at, plot_.left, plot_.right, colour);
          };
          for (int32_t i = first; i <= last; ++i) {
            bar(Pixel(result.labels[i]->pixelPosition), major);
            snap.push_back(result.labels[i]->position);
          }
          const int32_t sub = axis == 0 ? xSubdivisions : ySubdivisions;
          // Subdivisions count only when the grid supplies no minor lines. This loop covers every
          // gap, including those beside the skipped outer lines.
          if (result.minor.empty() && sub > 0) {
            for (int32_t i = 0; i + 1 < n; ++i) {
              const int64_t a = Pixel(result.labels[i]->pixelPosition), b = Pixel(result.labels[i + 1]->pixelPosition);
              const double wa = result.labels[i]->position, wb = result.labels[i + 1]->position;
              for (int32_t k = 1; k < sub; ++k) {
                // Interpolates between neighbouring labels, in 64 bits so the product cannot
                // overflow: from 100 to 200 with 4 subdivisions the bars fall at 125, 150 and 175.
                bar(static_cast<int32_t>(k * (b - a) / sub + a), minor);
                // The same fraction applied to the positions keeps the snap value on the drawn
                // bar. Minor positions follow all major ones, so the list is left unsorted here.
                snap.push_back(k * (wb - wa) / sub + wa);
              }
            }
          } else {
            for (const ZGraphMinorLine& m : result.minor) {
              bar(Pixel(m.pixelPosition), minor);
              snap.push_back(m.position);
            }
          }
        }
      }
      drawer.SetClipRect(old);
      return;
    }
  }

  // Evenly spaced labels of the formatter, and lines without snapping.
  const int32_t sxs = std::max(1, drawer.ScaleX(xLabelSpacing));
  const int32_t sys = std::max(1, drawer.ScaleY(yLabelSpacing));
  if (axis == 0) {
    const int64_t width = int64_t{plot_.right} - plot_.left + 1;
    if (flags & kLabelsX) {
      // The values at the ends of the visible part: a range of 0 to 1 seen from 0.25 to 0.75 is
      // labelled 0.25 and 0.75.
      const double p = xMin + (xMax - xMin) * s, q = xMin + (xMax - xMin) * e;
      drawer.AlignedTextOut(font, strip, xFormatter(*this, p), kMiddle | kSingle, text, zmode::kAlphaBlend);
      drawer.AlignedTextOut(font, strip, xFormatter(*this, q), kRight | kMiddle | kSingle, text, zmode::kAlphaBlend);
      // The two end labels are drawn already, so only the inner ones follow: 300 pixels at a
      // spacing of 60 give n = 5 and four inner labels. With n of 0 or 1 the loop does not run and
      // nothing is divided by n.
      const int64_t n = width / sxs;
      const int32_t spacing = std::max(1, xLabelSpacing);
      for (int64_t i = 1; i < n; ++i) {
        const int32_t x = static_cast<int32_t>(i * width / n + plot_.left);
        drawer.AlignedTextOut(font, {x - spacing, strip.top, x + spacing, strip.bottom},
                              xFormatter(*this, static_cast<double>(i) * (q - p) / static_cast<double>(n) + p),
                              kCentre | kMiddle | kSingle, text, zmode::kAlphaBlend);
      }
    }
    if (flags & kGridX) {
      // A wider x spacing is split further, to bring the lines nearer to the density of the y
      // axis. Spacings of 60 and 30 give k = 2, so 300 pixels with 4 subdivisions have a count of
      // 40, that is 39 lines with every fourth major.
      const int64_t k = std::max(1, sxs / sys);
      const int64_t count = k * (width / sxs) * std::max(0, xSubdivisions);
      // Zero subdivisions make count 0 and draw nothing; the floor of 1 keeps the remainder below
      // defined in any case.
      const int64_t sub = std::max(1, xSubdivisions);
      for (int64_t i = 1; i < count; ++i)
        VBar(drawer, static_cast<int32_t>(i * width / count + plot_.left), plot_.top, plot_.bottom,
             i % sub == 0 ? major : minor);
    }
    return;
  }
  const bool shown = axis == 1 ? (flags & kLabelsLeft) != 0 : (flags & kLabelsRight) != 0;
  const int64_t height = int64_t{plot_.bottom} - plot_.top + 1;
  if (shown) {
    const double lo = axis == 1 ? yMin : rightMin, hi = axis == 1 ? yMax : rightMax;
    Formatter format = axis == 1 ? yFormatter : rightFormatter;
    const uint8_t side = axis == 1 ? kRight : 0;
    const double p = lo + (hi - lo) * s, q = lo + (hi - lo) * e;
    // The start of the range sits at the foot of the strip and its end at the top, as values grow
    // upwards.
    drawer.AlignedTextOut(font, strip, format(*this, p), side | kBottom | kSingle, text, zmode::kAlphaBlend);
    drawer.AlignedTextOut(font, strip, format(*this, q), side | kSingle, text, zmode::kAlphaBlend);
    const int64_t n = height / sys;
    for (int64_t i = 1; i < n; ++i) {
      const int32_t y = static_cast<int32_t>(plot_.bottom - i * height / n);
      drawer.AlignedTextOut(font, {strip.left, y - 10, strip.right, y + 10},
                            format(*this, static_cast<double>(i) * (q - p) / static_cast<double>(n) + p),
                            side | kMiddle | kSingle, text, zmode::kAlphaBlend);
    }
  }
  if (axis == 1 && (flags & kGridY)) {
    // The mirror of the x case: here a wider y spacing is split further.
    const int64_t k = std::max(1, sys / sxs);
    const int64_t count = k * (height / sys) * std::max(0, ySubdivisions);
    const int64_t sub = std::max(1, ySubdivisions);
    for (int64_t i = 1; i < count; ++i)
      HBar(drawer, static_cast<int32_t>(plot_.bottom - i * height / count), plot_.left, plot_.right,
           i % sub == 0 ? major : minor);
  }
}

void ZGraphEditor::PaintValueBox(ZDrawer& drawer, const ZString& text, ZColor& colour, ZPoint position) {
  ZFont* font = GetFont();
  const ZPoint size = MeasureLines(font, text);
  // Four extra pixels hold the outline and one pixel of padding on each side of the text.
  const int32_t w = size.x + 4, h = size.y + 4;
  ZRect box;
  if (position.x == 2147483647) {
    const int32_t d = drawer.ScaleX(20);
    // Tries below and right of the mouse first and flips to the other side when the box would
    // leave the plot. With the mouse at 90, a plot of 5 to 100, a height of 20 and a gap of 20,
    // the top moves from 110 to 49. A box too large for the plot starts at its top or left edge
    // and runs out at the other.
    box.top = std::max(mousePosition.y, plot_.top) + d;
    if (box.top + h > plot_.bottom) box.top = std::max(plot_.top, std::min(mousePosition.y, plot_.bottom) - h - 1 - d);
    box.left = std::max(mousePosition.x, plot_.left) + d;
    if (box.left + w > plot_.right) box.left = std::max(plot_.left, std::min(mousePosition.x, plot_.right) - w - 1 - d);
  } else {
    // A given position is treated the same way but without the gap.
    box.top = std::max(position.y, plot_.top);
    if (box.top + h > plot_.bottom) box.top = std::max(plot_.top, std::min(position.y, plot_.bottom) - h - 1);
    box.left = std::max(position.x, plot_.left);
    if (box.left + w > plot_.right) box.left = std::max(plot_.left, std::min(position.x, plot_.right) - w - 1);
  }
  box.bottom = box.top + h - 1;
  box.right = box.left + w - 1;
  if (colour.A() == 0) {
    ZColor s;
    drawer.GetStyleColor(s, 1);
    colour = Contrast(s);
  }
  const ZColor v = Contrast(colour);
  // Weighted brightness in 16-bit fixed point. The weights add up to 65535, so white gives 254 and
  // the result always fits a byte.
  const uint8_t grey = static_cast<uint8_t>((v.R() * 19595u + v.G() * 38469u + v.B() * 7471u) >> 16);
  const ZColor boxColour = ZColor::FromBytes(grey, grey, grey, colour.A());
  // The text box: outline, a see-through fill, the text.
  drawer.Rectangle(box, boxColour, zmode::kAlphaBlend);
  const ZRect fill{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  drawer.FillRectangle(fill, WithAlpha(boxColour, (100u * boxColour.A() + 100) >> 8), zmode::kAlphaBlend);
  const ZRect inner{fill.left + 1, fill.top + 1, fill.right - 1, fill.bottom - 1};
  // No single-line flag here, since the text may hold several lines, as MeasureLines allowed for.
  drawer.AlignedTextOut(font, inner, text, 0, colour, zmode::kAlphaBlend);
}
