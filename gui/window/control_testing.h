// Test doubles of the control base: a window system that records what it is asked,
// a flat style with fixed metrics that counts what it measures and places, and a
// layout that stacks its controls top to bottom.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font.h"
#include "gui/content/drawer_style_testing.h"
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
  ZStyleWindowPainter* GetWindowPainter(ZControl*) override { return this; }
  void PrepareForMeasure(ZControl* c) override {
    ++measuredCount;
    if (switchTo && c == switchOn) {
      c->SetStyle(switchTo);
      switchTo = nullptr;
    }
  }
  ZPoint MinimalDecoration(ZControl*) override { return {0, 0}; }
  ZPoint OuterForClient(ZControl*, ZPoint client) override { return {client.x + 2 * border, client.y + 2 * border}; }
  ZRect ClientRectFor(ZControl* c, const ZRect& o) override {
    // A knob's texts (label above, value below) sit right of its dial.
    if (IsKnob(c)) return {o.left + knobImageSize, o.top, o.right, o.bottom};
    return {o.left + border, o.top + border, o.right - border, o.bottom - border};
  }
  // Knobs and rotators (types 14 and 13): a square dial of knobImageSize with
  // knobTextSize of text to its right, so that they take drags, the wheel and clicks
  // on their texts like the textured style's.
  int32_t knobImageSize = 24;
  ZPoint knobTextSize{60, 28};
  static bool IsKnob(ZControl* c) { return c->ControlType() == 13 || c->ControlType() == 14; }
  void GetExtraBorders(ZControl* c, int32_t& x, int32_t& y) override {
    if (!IsKnob(c)) return ZStyleWindowPainter::GetExtraBorders(c, x, y);
    x = std::max(x, knobImageSize + knobTextSize.x);
    y = std::max({y, knobImageSize, knobTextSize.y});
  }
  ZPoint MinimalBorder(ZControl*) override { return {0, 0}; }
  // Metrics by index ("DefLayoutSpace" is 4, "DefGridLayoutSpace" 5); 0 when unset.
  // The content's spacings and borders ("XSpaceInZContent" to "YBorderInZContent");
  // the double-tap distance (16) has the style files' default.
  std::map<int32_t, int32_t> metrics{{0, 4}, {1, 2}, {2, 3}, {3, 2}, {16, 4}};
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
  // Fonts, icons, colours and metrics for the drawers; text shadow strength.
  ZFlatTestDrawerStyle drawerStyle;
  ZDrawerStyle* GetDrawerStyle() override {
    drawerStyle.metrics = &metrics;
    return &drawerStyle;
  }
  uint8_t textShadowAlpha = 128;
  uint8_t GetTextShadowAlpha(ZControl*) override { return textShadowAlpha; }
  void Placed(ZControl*) override { ++placedCount; }
  // The look queries: borders as above, the drawers' five colours, no caption.
  ZPoint GetFrameBorders(int32_t, int32_t) override { return {border, border}; }
  ZPoint GetCaptionExtent(ZControl*) override { return {0, 2 * border}; }
  ZColor& GetColor(ZColor& out, int32_t index, ZControl*, uint8_t) override {
    out = index >= 0 && index < 5 ? drawerStyle.colours[index] : ZColor(0u);
    return out;
  }
  // The bar of progress bars and meters.
  ZColor barMeter{0xFF2848C0u};
  ZColor& GetBarMeterColor(ZColor& out, ZControl*) override {
    out = barMeter;
    return out;
  }
  ZColor overlay{0u};  // none unless a test sets one
  ZColor& GetInactiveOverlayColor(ZColor& out) override {
    out = overlay;
    return out;
  }
  // Fills the whole control with its colorize colour; counts paints by id.
  std::map<std::string, int32_t> paints;
  bool PaintFrame(ZControl* c, ZDrawer& d) override {
    ++paints[c->Id().ToUtf8()];
    d.FillRectangle({0, 0, c->placement.size.x - 1, c->placement.size.y - 1},
                    ZColor(0xFF000000u | c->Colorize()), zmode::kCopy);
    return true;
  }
  // Tabs: a frame in the control's colorize colour, the selected one filled darker;
  // records the order they were painted in.
  std::vector<std::pair<ZRect, bool>> paintedTabs;
  void PaintTab(ZControl* c, ZDrawer& d, const ZRect& r, bool selected) override {
    paintedTabs.push_back({r, selected});
    const ZColor fill(selected ? 0xFF000000u | ((c->Colorize() >> 1) & 0x7F7F7Fu) : 0xFF000000u | c->Colorize());
    d.FillRectangle(r, fill, zmode::kCopy);
    const ZColor edge(0xFF404040u);
    d.FillRectangle({r.left, r.top, r.right, r.top}, edge, zmode::kCopy);
    d.FillRectangle({r.left, r.top, r.left, r.bottom}, edge, zmode::kCopy);
    d.FillRectangle({r.right, r.top, r.right, r.bottom}, edge, zmode::kCopy);
  }
  // Splitter bars: grey, black while dragged; kind 2 between columns, 1 between rows.
  std::vector<std::pair<ZRect, int32_t>> paintedSplitters;
  void PaintSplitter(ZControl*, ZDrawer& d, const ZRect& r, int32_t orientation, bool dragged) override {
    paintedSplitters.push_back({r, orientation});
    d.FillRectangle(r, ZColor(dragged ? 0xFF000000u : 0xFF909090u), zmode::kCopy);
  }
  // Trees: connector lines in the shape colour, open/close boxes as a framed minus
  // (open) or plus (closed).
  void PaintTreeExpander(ZControl*, ZDrawer& d, const ZRect& r, int32_t cx, int32_t cy, bool open) override {
    const ZColor& shape = drawerStyle.colours[1];
    d.FillRectangle(r, ZColor(0xFFFFFFFFu), zmode::kCopy);
    d.Rectangle(r, shape, zmode::kCopy);
    d.Line({r.left + 2, cy}, {r.right - 2, cy}, {drawerStyle.colours[0], 1, zmode::kCopy});
    if (!open) d.Line({cx, r.top + 2}, {cx, r.bottom - 2}, {drawerStyle.colours[0], 1, zmode::kCopy});
  }
  void PaintTreeLine(ZControl*, ZDrawer& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    d.Line({x1, y1}, {x2, y2}, {drawerStyle.colours[1], 1, zmode::kCopy});
  }
  // List rows: selected ones filled blue, the current one outlined red (state bit
  // 0x40); check boxes framed in the text colour, green inside when checked and on
  // the left half when partly checked.
  void PaintListItem(ZControl*, ZDrawer& d, const ZRect& r, uint32_t itemFlags, bool paintBackground) override {
    if (paintBackground && (itemFlags & 0x08)) d.FillRectangle(r, drawerStyle.colours[4], zmode::kCopy);
    if (itemFlags & 0x40) d.Rectangle(r, drawerStyle.colours[2], zmode::kCopy);
  }
  void PaintControlCheckIcon(ZDrawer& d, int32_t checkState, const ZRect& r) override {
    d.Rectangle(r, drawerStyle.colours[0], zmode::kCopy);
    ZRect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    if ((checkState & 3) == 2) inner.right = (inner.left + inner.right) / 2;
    if (checkState & 3) d.FillRectangle(inner, drawerStyle.colours[3], zmode::kCopy);
  }
  // The list box's row height and check box side (metrics 8 and 9).
  bool listMetricsSet = metrics.emplace(8, 16).second && metrics.emplace(9, 12).second;
  // Menu bar items: the highlighted one filled blue, the others framed in the shape
  // colour, a disabled bar's in red; 3 pixels left and 4 (metric 16) right of each
  // content, 2 of overlap (metrics 15 to 17).
  void PaintMenuBarItem(ZControl*, ZDrawer& d, const ZRect& r, bool selected, bool enabled) override {
    if (selected) d.FillRectangle(r, drawerStyle.colours[4], zmode::kCopy);
    d.Rectangle(r, drawerStyle.colours[enabled ? 1 : 2], zmode::kCopy);
  }
  bool menuMetricsSet = metrics.emplace(15, 3).second && metrics.emplace(17, 2).second;
  // The tree's row height and check box side (metrics 10 and 11).
  bool treeMetricsSet = metrics.emplace(10, 18).second && metrics.emplace(11, 12).second;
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
