// Test doubles of the control base: a window system that records what it is asked,
// a flat style with fixed metrics that counts what it measures and places, and a
// layout that stacks its controls top to bottom.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/layout.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"

// Records the "SYSTEM EXCEPTION! ..." reports of the guards while it lives.
struct ZRecordingExceptionSink : ZSystemExceptionSink {
  std::vector<std::string> reports;
  ZSlot<ZSystemExceptionSink>::Override use{g_systemExceptionSinkSlot, this};
  void Report(const ZString& text) override { reports.push_back(text.ToUtf8()); }
};

struct ZRecordingWindowSystem : ZNativeWindowSystem {
  std::vector<std::string> log;
  bool native = true;
  bool shown = true;
  bool HasNativeWindow(ZControl*) override { return native; }
  void InvalidateNative(ZControl*, const ZRect& r) override { log.push_back("invalidate " + Text(r)); }
  void ReleaseCapture(ZControl*) override { log.push_back("release"); }
  void SetCapture(ZControl*) override { log.push_back("capture"); }
  void SetNativeRect(ZControl*, const ZRect& r) override { log.push_back("rect " + Text(r)); }
  bool IsNativeWindowVisible(ZControl*) override { return shown; }
  ZPoint cursorAt;  // the mouse in window coordinates
  void SetCursorShape(ZControl*, ZCursorImage*, int32_t kind) override { log.push_back("cursor " + std::to_string(kind)); }
  ZPoint GetCursorWindowPosition(ZControl*) override { return cursorAt; }
  ZPoint cursorOnScreen;
  ZPoint GetCursorScreenPosition() override { return cursorOnScreen; }
  bool SetCursorWindowPosition(ZControl*, ZPoint p) override {
    log.push_back("warp " + std::to_string(p.x) + "," + std::to_string(p.y));
    return true;
  }
  void ActivateNativeWindow(ZControl* w) override { log.push_back("activate " + w->Id().ToUtf8()); }
  ZRect workArea;              // of every window's screen and the primary one; empty: unknown
  std::vector<ZRect> screens;  // further screens for the point query
  ZRect GetWindowWorkArea(ZControl*) override { return workArea; }
  ZRect GetWorkAreaAt(const ZPoint* p) override {
    for (const ZRect& s : screens)
      if (p && p->x >= s.left && p->x <= s.right && p->y >= s.top && p->y <= s.bottom) return s;
    return workArea;
  }
  ZPoint clientOrigin;  // every window's client area on the screen
  bool GetClientOrigin(ZControl*, ZPoint& o) override {
    o = clientOrigin;
    return true;
  }
  void MoveWindow(ZControl*, ZPoint p) override { log.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  static std::string Text(const ZRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
};

// Borders of `border` pixels on every side, no caption.
struct ZFlatTestStyle : ZStyle, ZStyleWindowPainter {
  int32_t border = 0;
  int32_t placedCount = 0;
  int32_t measuredCount = 0;
  ZStyle* switchTo = nullptr;  // set as the window's style at the first measure
  ZControl* switchOn = nullptr;
  ZStyleWindowPainter* GetWindowPainter() override { return this; }
  void PrepareForMeasure(ZControl* c) override {
    ++measuredCount;
    if (switchTo && c == switchOn) {
      c->SetStyle(switchTo);
      switchTo = nullptr;
    }
  }
  ZPoint MinimalDecoration(ZControl*) override { return {0, 0}; }
  ZPoint OuterForClient(ZControl*, ZPoint client) override { return {client.x + 2 * border, client.y + 2 * border}; }
  ZRect ClientRectFor(ZControl*, const ZRect& o) override {
    return {o.left + border, o.top + border, o.right - border, o.bottom - border};
  }
  ZPoint MinimalBorder(ZControl*) override { return {0, 0}; }
  // Metrics by index ("DefLayoutSpace" is 4, "DefGridLayoutSpace" 5); 0 when unset.
  std::map<int32_t, int32_t> metrics;
  int32_t GetMetric(int32_t index) override {
    auto it = metrics.find(index);
    return it == metrics.end() ? 0 : it->second;
  }
  int32_t AddFrameSize(ZControl*, bool, int32_t size) override { return size + 2 * border; }
  int32_t SubtractFrameSize(ZControl*, bool, int32_t size) override { return size - 2 * border; }
  // Pixels per unscaled unit; 1 leaves values as they are.
  double scaleFactor = 1.0;
  int32_t ScaleValue(ZControl*, int32_t value, bool) override {
    return scaleFactor == 1.0 ? value : static_cast<int32_t>(value * scaleFactor + (value < 0 ? -0.5 : 0.5));
  }
  int32_t UnscaleValue(ZControl*, int32_t value, bool) override {
    return scaleFactor == 1.0 ? value : static_cast<int32_t>(value / scaleFactor + (value < 0 ? -0.5 : 0.5));
  }
  ZPoint collapsedBar{30, 10};
  ZPoint CollapsedSize(ZControl*) override { return collapsedBar; }
  void Placed(ZControl*) override { ++placedCount; }
  // Fills the whole control with its colorize colour; counts paints by id.
  std::map<std::string, int32_t> paints;
  bool PaintFrame(ZControl* c, ZDrawer& d) override {
    ++paints[c->Id().ToUtf8()];
    d.FillRectangle({0, 0, c->placement.size.x - 1, c->placement.size.y - 1},
                    ZColor(0xFF000000u | c->Colorize()), zmode::kCopy);
    return true;
  }
};

// Stacks its controls top to bottom at their minimal sizes, full width, and leaves
// the rest below them.
struct ZStackingTestLayout : ZLayout {
  explicit ZStackingTestLayout(ZControl* owner) : ZLayout(owner) {}
  void Measure(ZControl*, ZSizeAccumulators& sizes, const ZLayoutExtents&) override {
    int32_t w = 0, h = 0;
    for (ZControl* c : controls_) {
      ZPoint m = Minimal(c);
      w = std::max(w, m.x);
      h += m.y;
    }
    sizes.innerWidth = std::max(sizes.innerWidth, w);
    sizes.innerHeight += h;
  }
  void ArrangeInRect(const ZRect& rect, ZControl*, ZRect& rest) override {
    int32_t y = rect.top;
    for (ZControl* c : controls_) {
      c->placement.position = {rect.left, y};
      // A collapsed control keeps its stored height; it takes its bar's.
      if (!c->IsCollapsed()) c->placement.size = {rect.Width(), c->placement.minimalSize.y};
      y += Minimal(c).y;
    }
    rest = rect;
    rest.top = y;
  }
  uint8_t GetResizability() override { return 3; }
  static ZPoint Minimal(const ZControl* c) {
    return c->IsCollapsed() ? c->collapse.collapsedSize : c->placement.minimalSize;
  }
};
