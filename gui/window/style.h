// ZStyle: how a window's controls look. Its window painter measures the frames
// (caption, borders) that layout adds around a client size and paints them.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/string.h"
#include "graphics/core/color.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"
#include "gui/window/input_event.h"

class ZAlphaMask;
class ZBitmap;
class ZControl;
class ZDataItem;
class ZFont;
class ZHeaderButton;
class ZResourceLibrary;
class ZStream;
class ZStringArray;
class ZWindowsModule;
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
  // The keyboard focus drawn over a control whose own look cannot show it (a coloured
  // button, a tile), inside rect; false when the style has no such mark.
  virtual bool PaintFocusRing(ZControl* control, ZDrawer& drawer, const ZRect& rect) {
    (void)control, (void)drawer, (void)rect;
    return false;
  }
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

  // The look every control asks for. The neutral answers below are those of a
  // style without resources; indices are the callers' to keep in range, though
  // the styles answer an out-of-range index with nothing rather than a stray read.
  // State bytes: bit 0 enabled, 1 focused, 2 highlighted, 3 clicked.
  virtual ZAlphaMask* GetStandardIcon(int32_t index, ZControl* control, uint8_t state) {
    (void)index, (void)control, (void)state;
    return nullptr;
  }
  virtual ZBitmap* GetStandardBitmap(int32_t index, ZControl* control, uint8_t state) {
    (void)index, (void)control, (void)state;
    return nullptr;
  }
  virtual ZFont* GetFont(int32_t index, ZControl* control, uint8_t state) {
    (void)index, (void)control, (void)state;
    return nullptr;
  }
  virtual ZColor& GetColor(ZColor& out, int32_t index, ZControl* control, uint8_t state) {
    (void)index, (void)control, (void)state;
    out = ZColor(0xFF000000u);
    return out;
  }
  // The veil over an inactive window (GL windows draw it themselves).
  virtual ZColor& GetInactiveOverlayColor(ZColor& out) {
    out = ZColor(0u);
    return out;
  }
  // A text or symbol colour made readable on the control's background.
  virtual ZColor& AdaptColorToBackground(ZColor& out, const ZColor& colour, ZControl* control, uint8_t state) {
    (void)control, (void)state;
    out = colour;
    return out;
  }
  // Moves the client origin below the caption.
  virtual void GetCaptionOffset(ZControl* control, ZPoint& point) { (void)control, (void)point; }
  // Room a control needs beyond its rectangle (negative borders).
  virtual ZPoint GetFrameOverhang(ZControl* control) {
    (void)control;
    return {0, 0};
  }
  virtual ZPoint GetCaptionExtent(ZControl* control) {
    (void)control;
    return {0, 0};
  }
  virtual void ClearFrameExtras(ZControl* control) { (void)control; }
  // The button a caption button definition made, or null.
  virtual ZControl* GetCaptionButtonOfDefinition(ZHeaderButton* definition) {
    (void)definition;
    return nullptr;
  }
  virtual double GetScale() { return 1.0; }
  virtual bool UpdateCaptionButtons(ZControl* control) {
    (void)control;
    return false;
  }
  virtual void RemoveCaptionButtons(ZControl* control) { (void)control; }
  // Sets the control's dark-text flag from the state its element shows.
  virtual void UpdateControlInversion(ZControl* control) { (void)control; }
  // The element of the control's type; false when there is none to paint.
  virtual bool PaintElement(ZControl* control, ZDrawer& drawer) {
    (void)control, (void)drawer;
    return false;
  }
  // Tracker geometry: the value (0..1) at a position, the value buttons' rectangles.
  virtual double GetTrackerValueAt(ZControl* control, ZPoint position) {
    (void)control, (void)position;
    return 0.0;
  }
  virtual ZRect GetTrackerValueButtonRect(ZControl* control) {
    (void)control;
    return {};
  }
  virtual ZRect GetVTrackerValueButtonRect(ZControl* control) {
    (void)control;
    return {};
  }
  virtual void GetExtraBorders(ZControl* control, int32_t& x, int32_t& y) {
    (void)control;
    x = y = 0;
  }
  virtual ZColor& GetValueButtonColor(ZColor& out, ZControl* control, uint8_t state) {
    (void)control, (void)state;
    out = ZColor(0u);
    return out;
  }
  virtual ZColor& GetSelectorColor(ZColor& out, ZControl* control, uint8_t state) {
    (void)control, (void)state;
    out = ZColor(0u);
    return out;
  }
  virtual ZColor& GetBarMeterColor(ZColor& out, ZControl* control) {
    (void)control;
    out = ZColor(0u);
    return out;
  }
  // A scroll bar's mouse records; true when taken.
  virtual bool ScrollBarMouse(ZControl* scrollBar, ZInputEvent& event) {
    (void)scrollBar, (void)event;
    return false;
  }
  // The scroll bar part under a point; 0 none.
  virtual int32_t ScrollBarHitTest(ZControl* scrollBar, ZPoint point) {
    (void)scrollBar, (void)point;
    return 0;
  }
  virtual void PaintControlCheckIcon(ZDrawer& drawer, int32_t checkState, const ZRect& rect) {
    (void)drawer, (void)checkState, (void)rect;
  }
  virtual void PaintListItem(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint32_t itemFlags,
                             bool paintBackground) {
    (void)control, (void)drawer, (void)rect, (void)itemFlags, (void)paintBackground;
  }
  virtual void PaintTreeExpander(ZControl* control, ZDrawer& drawer, const ZRect& rect, int32_t centreX,
                                 int32_t centreY, bool open) {
    (void)control, (void)drawer, (void)rect, (void)centreX, (void)centreY, (void)open;
  }
  virtual void PaintTreeLine(ZControl* control, ZDrawer& drawer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    (void)control, (void)drawer, (void)x1, (void)y1, (void)x2, (void)y2;
  }
  virtual void PaintTab(ZControl* control, ZDrawer& drawer, const ZRect& rect, bool selected) {
    (void)control, (void)drawer, (void)rect, (void)selected;
  }
  virtual void PaintMenuBarItem(ZControl* control, ZDrawer& drawer, const ZRect& rect, bool selected,
                                bool enabled) {
    (void)control, (void)drawer, (void)rect, (void)selected, (void)enabled;
  }
  virtual void PaintSplitter(ZControl* control, ZDrawer& drawer, const ZRect& rect, int32_t orientation,
                             bool dragged) {
    (void)control, (void)drawer, (void)rect, (void)orientation, (void)dragged;
  }
  // Whether the control paints with the alternate colour set.
  virtual bool UsesAlternateColors(ZControl* control, uint8_t state) {
    (void)control, (void)state;
    return false;
  }
  virtual int32_t GetCaptionHeight(int32_t controlType, int32_t captionType, bool windowBorder) {
    (void)controlType, (void)captionType, (void)windowBorder;
    return 0;
  }
  // Border of a control type: variant 0 outer, 1 inner.
  virtual ZPoint GetFrameBorders(int32_t controlType, int32_t variant) {
    (void)controlType, (void)variant;
    return {0, 0};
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

// What a style says about itself.
struct ZStyleDescriptor {
  uint32_t kind = 0;
  uint32_t version = 0;
  ZString name;
  ZString description;
  ZString author;
};

// The module's style: where its look comes from, its settings and its variants.
class ZStyle {
 public:
  virtual ~ZStyle() = default;
  virtual void GetDescriptor(ZStyleDescriptor& out) { out = ZStyleDescriptor(); }
  virtual void LoadResources(ZStream& stream) { (void)stream; }
  // The painter for a window: the style at that window's display scale (owned by
  // this style; null window: the style itself).
  virtual ZStyleWindowPainter* GetWindowPainter(ZControl* window) = 0;
  virtual void SetResources(ZResourceLibrary* library) { (void)library; }
  virtual void SaveResources(ZStream& stream) { (void)stream; }
  // Its own folder when set, else "ZStyles" under the global data path.
  virtual void GetStyleFolder(ZString& out);
  virtual void GetStyleNames(ZStringArray& out) { (void)out; }
  virtual void ApplySettings(ZDataItem* settings) { (void)settings; }
  virtual void SaveSettings(ZDataItem* settings) { (void)settings; }
  virtual bool MatchesSettings(ZDataItem* settings) {
    (void)settings;
    return false;
  }
  // Throws "Service "Clone style" is not implemented." unless the class has one.
  virtual ZStyle* Clone();
  virtual void Build(ZWindowsModule* module) { ownerModule_ = module; }
  virtual ZControl* CreateConfigurationWindow(ZControl* parent) {
    (void)parent;
    return nullptr;
  }

  ZWindowsModule* OwnerModule() const { return ownerModule_; }
  void SetOwnerModule(ZWindowsModule* module) { ownerModule_ = module; }
  void SetStyleFolder(const ZString& folder) { styleFolder_ = folder; }
  // The users ZWindows registered; it deletes the style when the last one leaves.
  int32_t UseCount() const { return useCount_.load(); }

 protected:
  ZWindowsModule* ownerModule_ = nullptr;  // not owned
  ZString styleFolder_;

 private:
  friend class ZWindows;
  // Changed under the GUI registry lock, read without it by whoever holds the style.
  std::atomic<int32_t> useCount_{0};
};
