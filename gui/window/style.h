// ZStyle: how a window's controls look. Its window painter measures the frames
// (caption, borders) that layout adds around a client size and paints them.
#pragma once

#include <cstdint>

#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"
#include "gui/window/input_event.h"

class ZControl;
struct ZCursorImage;

// The part of a style that measures and paints controls' frames.
class ZStyleWindowPainter {
 public:
  virtual ~ZStyleWindowPainter() = default;
  virtual void PrepareForMeasure(ZControl* control) = 0;
  virtual void PrepareForPaint(ZControl* control) { (void)control; }
  // The smallest client size the decoration needs.
  virtual ZPoint MinimalDecoration(ZControl* control) = 0;
  // The outer size for a client size (caption and borders added).
  virtual ZPoint OuterForClient(ZControl* control, ZPoint client) = 0;
  virtual ZRect ClientRectFor(ZControl* control, const ZRect& outer) = 0;
  virtual ZPoint MinimalBorder(ZControl* control) = 0;
  virtual void Placed(ZControl* control) = 0;
  // Background, border and caption; true when the content is to be painted too.
  virtual bool PaintFrame(ZControl* control, ZDrawer& drawer) = 0;
  // The size a collapsed control takes (its caption bar).
  virtual ZPoint CollapsedSize(ZControl* control) {
    (void)control;
    return {0, 0};
  }
  // Fits a window to what remains shown after a collapse.
  virtual void RefitWindow(ZControl* window) { (void)window; }
  // Sees every record first; nonzero consumes it.
  virtual int32_t FilterInput(ZControl* control, ZInputEvent& event) {
    (void)control, (void)event;
    return 0;
  }
  // The cursor object of a kind; null leaves the system's.
  virtual ZCursorImage* GetCursor(int32_t kind, ZControl* control, uint8_t state) {
    (void)kind, (void)control, (void)state;
    return nullptr;
  }
  // Whether a point (window coordinates) lies on the window's caption area.
  virtual bool IsOnCaption(ZControl* window, ZPoint point) {
    (void)window, (void)point;
    return false;
  }
  // Pixels for a value in unscaled units, and back.
  virtual int32_t ScaleValue(ZControl* control, int32_t value, bool vertical) {
    (void)control, (void)vertical;
    return value;
  }
  virtual int32_t UnscaleValue(ZControl* control, int32_t value, bool vertical) {
    (void)control, (void)vertical;
    return value;
  }
  // The style's metric of an index (0 to 49), in pixels.
  static constexpr int32_t kDefLayoutSpace = 4;
  static constexpr int32_t kDefGridLayoutSpace = 5;
  virtual int32_t GetMetric(int32_t index) {
    (void)index;
    return 0;
  }
  // An extent on one axis plus or minus twice the control's frame border on it.
  virtual int32_t AddFrameSize(ZControl* control, bool vertical, int32_t size) {
    return size + FrameOn(control, vertical);
  }
  virtual int32_t SubtractFrameSize(ZControl* control, bool vertical, int32_t size) {
    return size - FrameOn(control, vertical);
  }
  // What the drawers made for this window's controls answer their style queries
  // (fonts, colours, bitmaps) with.
  virtual ZDrawerStyle* GetDrawerStyle() { return nullptr; }
  // The text shadow strength of the drawers made for a control that asks for one
  // (styleTextShadow).
  virtual uint8_t GetTextShadowAlpha(ZControl* control) {
    (void)control;
    return 255;
  }

 private:
  // Both frame borders of an axis, as the client rectangle shows them.
  int32_t FrameOn(ZControl* control, bool vertical);
};

inline int32_t ZStyleWindowPainter::FrameOn(ZControl* control, bool vertical) {
  const ZRect outer{0, 0, 999, 999};
  ZRect client = ClientRectFor(control, outer);
  return vertical ? outer.Height() - client.Height() : outer.Width() - client.Width();
}

class ZStyle {
 public:
  virtual ~ZStyle() = default;
  virtual ZStyleWindowPainter* GetWindowPainter() = 0;
};
