/*
 * Draws a vertical line at a value held elsewhere, with an optional caption tag, and lets the user
 * drag it. Painting also stores the tag's rectangle in grabRect, which OnEvent and GetCursorAt
 * test later, so the tag can be grabbed where it was last painted. A press captures one pointer,
 * moves of that pointer write the value and raise changeEvent, and its release ends the drag.
 * Without a value pointer, nothing is painted or grabbed.
 */
#include "envelope/editor/marker_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "envelope/editor/graph_editor.h"
#include "graphics/core/font.h"
#include "gui/controls/value_control.h"
#include "gui/window/style.h"

namespace {

// Halves round upwards, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
int32_t RoundedPixel(double v) { return GraphPixel(std::floor(v + 0.5)); }

int32_t ScaledPixels(ZGraphEditor& editor, int32_t v) {
  ZStyleWindowPainter* painter = editor.Style() ? editor.Style()->GetWindowPainter(&editor) : nullptr;
  return painter ? painter->ScaleValue(&editor, v, false) : v;
}

// All four edges count as inside, so an empty rectangle needs right < left, as in {0, 0, -1, -1};
// {0, 0, 0, 0} would still contain the origin.
bool Inside(const ZRect& r, ZPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace

void ZMarkerGraphLayer::Paint(ZGraphEditor& editor, ZDrawer& drawer) {
  if (!value) return;
  const ZRect clip = drawer.GetClipRect();
  const ZRect& plot = editor.PlotArea();
  // Keeps the line and its tag within the plot area; the caller's clip is put back at the end.
  const ZRect inside{std::max(clip.left, plot.left), std::max(clip.top, plot.top), std::min(clip.right, plot.right),
                     std::min(clip.bottom, plot.bottom)};
  if (inside.IsEmpty()) return;
  drawer.SetClipRect(inside);
  ZColor colour;
  GetColor(colour, editor, drawer);
  const double x = LineX();
  const ZPen pen{colour, wideLine ? ScaledPixels(editor, 3) : 1, zmode::kAlphaBlend};
  drawer.LineToF();
  drawer.LineToF(ZPointF{x, static_cast<double>(plot.top)}, ZPointF{x, static_cast<double>(plot.bottom)}, pen);
  drawer.LineToF();
  if (Dragging() && showValueHint) {
    editor.SetHint(FormatValue(editor, *value), ZColor(0u));
    editor.hintPosition = {0x7FFFFFFF, 0x7FFFFFFF};
  }
  const int32_t rx = RoundedPixel(x);
  PaintCaption(editor, drawer, {rx, plot.top, rx, plot.bottom});
  drawer.SetClipRect(clip);
}

void ZMarkerGraphLayer::PaintCaption(ZGraphEditor& editor, ZDrawer& drawer, const ZRect& line) {
  ZFont* font = drawer.GetStyleFont(0);
  if (caption.Length() == 0 || !(flags & kCaptionTag) || !font) {
    grabRect = {0, 0, -1, -1};
    return;
  }
  const ZPoint extent = ZFont::GetTextExtent(*font, caption);
  const int32_t w = extent.x, h = extent.y, x = line.left;
  int32_t left, right;
  // 0 centres the tag on the line, 255 puts it to the left and other values to the right. With x =
  // 100 and w = 20 that gives 89 to 110, 78 to 100 and 100 to 122.
  if (captionSide == 0) {
    left = x - (w + 2) / 2;
    right = left + w + 1;
  } else if (captionSide == 255) {
    left = x - (w + 2);
    right = x;
  } else {
    left = x;
    right = x + w + 2;
  }
  int32_t top, bottom;
  if (captionPosition == 0) {
    top = line.top;
    bottom = top + h + 7;
  } else if (captionPosition == 1) {
    bottom = line.bottom;
    top = bottom - h - 7;
  } else {
    // Other positions are fractions of the line's height at which the tag is centred. For a line
    // from 0 to 199, position 0.5 and h = 12, top is 100 - 10 = 90 and bottom 109.
    top = line.top + RoundedPixel(captionPosition * (line.bottom - line.top + 1)) - (h + 8) / 2;
    bottom = top + h + 7;
  }
  ZColor colour;
  GetColor(colour, editor, drawer);
  drawer.FillRectangle({left - 2, top - 1, right + 2, bottom + 1}, colour, zmode::kAlphaBlend);
  // The weights add up to 65535, so the shift leaves 0 or 1, split near half brightness: grey 128
  // gives 0 and white text, grey 129 gives 1 and black text.
  const uint32_t luma = (colour.R() * 19595u + colour.G() * 38469u + colour.B() * 7471u) >> 23;
  const ZColor text = luma == 0 ? ZColor::FromBytes(255, 255, 255, colour.A()) : ZColor::FromBytes(0, 0, 0, colour.A());
  grabRect = {left, top, right, bottom};
  drawer.AlignedTextOut(font, grabRect, caption, 0x19, text, zmode::kAlphaBlend);
}

int32_t ZMarkerGraphLayer::OnEvent(ZGraphEditor& editor, ZInputEvent& event) {
  if (!value) return 0;
  const ZPoint p{event.x - editor.placement.origin.x, event.y - editor.placement.origin.y};
  switch (event.type) {
    case zinput::kLeftDown: {
      if (!Inside(grabRect, p)) {
        const int64_t lx = GraphPixel(LineX());
        if (std::abs(lx - p.x) >= ScaledPixels(editor, 8)) return 0;
      }
      lastPointer = p;
      // Remembers how far the line is from the pointer, so it does not jump on the first move:
      // line at 200, press at 205, offset -5; a move to 215 puts it at 210.
      grabOffset = RoundedPixel(LineX()) - p.x;
      capturedPointer = event.contact;
      return 1;
    }
    case zinput::kLeftUp:
      if (event.contact != capturedPointer) return 0;
      capturedPointer = -1;
      return 1;
    case zinput::kMouseMove: {
      if (capturedPointer == event.contact && event.contact <= 0 &&
          !(event.modifiers & (zinput::kLeftButton | zinput::kRightButton))) {
        // The release happened where we did not see it.
        capturedPointer = -1;
        editor.Invalidate();
        return 0;
      }
      if (capturedPointer != event.contact) return 0;
      if (event.modifiers & zinput::kCtrl) {
        *value = std::clamp(TransformValue(*value) + (p.x - lastPointer.x) * 0.0002, 0.0, 1.0);
        // If the cursor was put back, lastPointer stays as the reference for the next step;
        // otherwise the current position takes its place.
        if ((p.x != lastPointer.x || p.y != lastPointer.y) && !WarpCursorBack(&editor, lastPointer, event))
          lastPointer = p;
      } else {
        const ZRect& plot = editor.PlotArea();
        // These are the values at the plot's left and right edges, so a plain drag cannot leave
        // the visible range, even when zoomed in.
        const double lo = -xOffset, hi = lo + (plot.right - plot.left) * xInverseScale;
        double v = (p.x + grabOffset - plotLeft) * xInverseScale - xOffset;
        // True only for NaN, which the min and max below would let through into the value.
        if (!(v == v)) v = lo;
        *value = std::max(std::min(v, hi), lo);
        lastPointer = p;
      }
      editor.Invalidate();
      ZEventArgs24 arg{nullptr, this, 0};
      changeEvent.ExecuteImmediately(&arg);
      return 1;
    }
    default:
      return 0;
  }
}

int32_t ZMarkerGraphLayer::GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*&) {
  if (Dragging()) return (editor.GetKeyModifiers() & zinput::kCtrl) ? 13 : 12;
  if (!value) return -1;
  const ZPoint p{windowPoint.x - editor.placement.origin.x, windowPoint.y - editor.placement.origin.y};
  if (Inside(grabRect, p)) return 12;
  // Same distance test as for a press, so the cursor changes exactly where the line can be
  // grabbed.
  return std::abs(int64_t{GraphPixel(LineX())} - p.x) < ScaledPixels(editor, 8) ? 12 : -1;
}
