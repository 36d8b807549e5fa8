// ZControl: the base of every visible element. Controls form trees; the root of a
// tree is a window (a control that is its own window). Above the windows stands a
// placeholder: a control created on it becomes a window itself.
//
//   ZControl placeholder(ZControl::kPlaceholder);
//   auto* win = new ZControl(&placeholder, "main");   // a window
//   auto* ok = new ZControl(win, "ok");                 // owned by win
//   win->FindControlById("OK") == ok;
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/event.h"
#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"
#include "presets/presetable.h"
#include "gui/window/input_event.h"

class ZControl;

// Invalidates and paints the controls of one window (owned by the window).
class ZWindowPainter {
 public:
  virtual ~ZWindowPainter() = default;
  // Paints the part rect (control coordinates) of the control.
  virtual void PaintControl(ZControl* control, const ZRect& rect) = 0;
  // The rectangle (control coordinates, inclusive) is to be repainted; false when
  // the window system need not hear of it.
  virtual bool Invalidate(ZControl* control, const ZRect& rect) = 0;
  // The control leaves its window: drop what is kept for it.
  virtual void Leaves(ZControl* control) = 0;
};

// The native side as the control base sees it; the window system fills the slot.
class ZNativeWindowSystem {
 public:
  virtual ~ZNativeWindowSystem() = default;
  virtual bool HasNativeWindow(ZControl* window) = 0;
  virtual void InvalidateNative(ZControl* window, const ZRect& exclusiveRect) = 0;
  virtual void ReleaseCapture(ZControl* window) = 0;
  virtual void SetCapture(ZControl* window) = 0;
  // The native window takes the rectangle (screen coordinates, inclusive).
  virtual void SetNativeRect(ZControl* window, const ZRect& rect) = 0;
  // The drawer that paints the native window's surface (window coordinates).
  virtual ZDrawer* GetWindowDrawer(ZControl* window) = 0;
  // Whether the native window is shown on the screen.
  virtual bool IsNativeWindowVisible(ZControl* window) = 0;
  // The control is being destroyed: forget every reference to it.
  virtual void ControlDestroyed(ZControl* control) { (void)control; }
};

extern ZSlot<ZNativeWindowSystem> g_nativeWindowSystemSlot;

// Guards the repaint rectangles; the paint pass and invalidations may meet.
std::mutex& RepaintMutex();

class ZLayout;

// The part of a style that measures and paints controls' frames.
class ZStyleWindowPainter {
 public:
  virtual ~ZStyleWindowPainter() = default;
  virtual void PrepareForMeasure(ZControl* control) = 0;
  // The smallest client size the decoration needs.
  virtual ZPoint MinimalDecoration(ZControl* control) = 0;
  // The outer size for a client size (caption and borders added).
  virtual ZPoint OuterForClient(ZControl* control, ZPoint client) = 0;
  virtual ZRect ClientRectFor(ZControl* control, const ZRect& outer) = 0;
  virtual ZPoint MinimalBorder(ZControl* control) = 0;
  virtual void Placed(ZControl* control) = 0;
  // Background, border and caption; true when the content is to be painted too.
  virtual bool PaintFrame(ZControl* control, ZDrawer& drawer) = 0;
};

class ZStyle {
 public:
  virtual ~ZStyle() = default;
  virtual ZStyleWindowPainter* GetWindowPainter() = 0;
};

// Measures and arranges the children it holds inside their parent.
class ZLayout {
 public:
  virtual ~ZLayout() = default;
  // Accumulates what the layout needs into the in/out values.
  virtual void Measure(ZControl* control, int32_t& extraW, int32_t& extraH, int32_t& minW, int32_t& minH,
                       int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = 0;
  // Places the held children inside rect; shrinks `left` to what the client control may use.
  virtual void ArrangeInRect(const ZRect& rect, ZControl* control, ZRect& left) = 0;
  virtual int32_t GetResizability(int32_t bits) = 0;
  virtual void DetachControl(ZControl* control) = 0;
};

// Settings the whole GUI shares.
struct ZGuiGlobals {
  int32_t sizeStep = 1;  // window sizes are rounded up to a multiple of it
};
extern ZGuiGlobals g_guiGlobals;

// Shows a control's help (F1, Ctrl+H); the help subsystem fills the slot.
class ZControlHelp {
 public:
  virtual ~ZControlHelp() = default;
  virtual void ShowControlHelp(ZControl* control) = 0;
};
extern ZSlot<ZControlHelp> g_controlHelpSlot;

// Keyboard shortcuts of a control, matched by key code and modifier mask. The mouse
// button bits never take part in a press's match.
class ZShortcutEvent {
 public:
  struct Entry {
    int32_t key = 0;
    uint8_t mask = 0;
    bool subset = false;  // the mask is a minimum, not an exact value
    bool windowWide = false;
  };
  void Add(const Entry& entry) { entries_.push_back(entry); }
  // A press: the first matching entry fires; true when one did.
  bool FirePress(int32_t key, uint8_t modifiers, bool windowWide);
  // A release matches with the modifier byte as given.
  bool MatchesRelease(int32_t key, uint8_t modifiers, bool windowWide) const;
  int32_t fired = 0;
  int32_t lastFired = -1;

 private:
  int32_t Find(int32_t key, uint8_t modifiers, bool windowWide) const;
  std::vector<Entry> entries_;
};

// Set by a control's destructor so that a routing walk can stop before touching it.
struct ZDestroyMark {
  explicit ZDestroyMark(ZControl* control);
  ~ZDestroyMark();
  ZControl* control;
  bool destroyed = false;
  ZDestroyMark* next = nullptr;
};

// Sixteen buckets of controls sorted by id; a control with one is looked up only
// through it.
struct ZControlIdIndex {
  std::vector<ZControl*> buckets[16];
  int32_t count = 0;
  void Add(ZControl* control);
};

// Its table of virtual operations opens with the preset interface, so preset
// managers talk to any control.
class ZControl : public ZEventReceiver, public ZPresetable {
 public:
  enum PlaceholderTag { kPlaceholder };
  explicit ZControl(PlaceholderTag);
  ZControl(ZControl* parent, const ZString& id = ZString());
  ~ZControl() override;
  ZControl(const ZControl&) = delete;
  ZControl& operator=(const ZControl&) = delete;

  // Tree.
  bool IsWindow() const { return window_ == this; }
  bool IsPlaceholder() const { return isPlaceholder_; }
  bool IsFocused() const { return window_ && window_->focusedControl_ == this; }
  ZControl* Parent() const { return parent_; }
  ZControl* Window() const { return window_; }
  const std::vector<ZControl*>& Children() const { return children_; }
  const ZString& Id() const { return id_; }
  void SetParent(ZControl* newParent);
  bool DeleteChildren(int32_t firstIndex);
  void PropagateWindow();
  ZControl* BuildTraversalList(ZControl* previous);
  ZControl* FindControlById(const ZString& id);
  int32_t CountDescendants() const;
  void SetClientControl(ZControl* child);
  ZControl* ClientControl() const { return clientControl_; }
  ZString GetPathName(int32_t length) const;
  // Takes ownership; the control then looks ids up only through the index.
  void SetIdIndex(ZControlIdIndex* index);
  ZControl* NextInOrder() const { return nextInOrder_; }
  ZControl* PreviousInOrder() const { return previousInOrder_; }

  // State.
  const ZString& Caption() const { return caption_; }
  // True when the caption changed; the comparison is exact, so a change of letter
  // case is a change.
  bool SetCaption(const ZString& caption);
  uint32_t Colorize() const { return colorize_; }
  void SetColorize(uint32_t c) { colorize_ = c; }
  int32_t ControlType() const { return controlType_; }
  void SetControlType(int32_t t) { controlType_ = t; }
  bool keepOnPartialClear = false;
  bool managedByParent = false;
  bool placed = false;

  // Placement as set by layout: position in the parent, window origin, rectangles.
  ZPoint position;
  ZPoint origin;
  ZRect outerRect;
  ZRect visibleRect;

  // Invalidation: the rectangle in control coordinates, inclusive.
  void InvalidateRect(const ZRect& rect);
  virtual void Invalidate() { InvalidateRect(visibleRect); }
  // Painting: the pending rectangles of the tree become paint rectangles, then
  // every control with one paints it.
  void PerformPaintDispatch();
  void ComputePaintRects(const ZRect* rect);
  void PaintTree();
  virtual bool PaintFrame(ZDrawer& drawer);
  virtual void PaintContent(ZDrawer& drawer) { (void)drawer; }
  ZRect paintRect;
  bool paintFlag = false;
  // Hands the window's dirty rectangle to the window system.
  void FlushRepaint();
  const ZRect& DirtyRect() const { return dirtyRect_; }
  bool DirtyFlag() const { return dirtyFlag_; }
  bool repaintAll = false;
  ZRect pendingRect;
  bool pendingFlag = false;
  // Window field: owned by the window.
  void SetWindowPainter(ZWindowPainter* painter);
  ZWindowPainter* WindowPainter() const { return windowPainter_; }

  // Focus and mouse links.
  ZControl* FocusedControl() const { return focusedControl_; }
  ZControl* CaptureChild() const { return captureChild_; }
  void SetCaptureChain();

  // Visibility and enabling; hiding or disabling the focus holder or one of its
  // ancestors moves the focus on.
  bool IsVisible() const { return visible_; }
  bool IsEnabled() const { return enabled_; }
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);
  bool IsShownInTree() const;
  bool IsEnabledInTree() const;
  ZPoint size;
  bool tabStop = true;
  bool takesInput = true;

  // Keyboard focus.
  void SetFocus();
  bool CanTakeFocus() const;
  void FocusNext() { MoveFocus(true); }
  void FocusPrevious() { MoveFocus(false); }
  ZControl* FocusedChild() const { return focusedChild_; }
  // Records addressed to this control; nonzero when handled.
  virtual int32_t OnEvent(ZInputEvent& event);
  virtual int32_t OnWindowMouse(ZControl* child, ZInputEvent& event);
  virtual int32_t OnFrameMouse(ZInputEvent& event) { (void)event; return 0; }
  // True makes the control see-through at the point (control coordinates).
  virtual bool QueryOverride(ZPoint point) { (void)point; return false; }

  // Input routing: mouse records go to the control under the point or along the
  // capture path, keyboard records down the focus path.
  int32_t DispatchEvent(ZInputEvent& event);
  ZControl* ChildAt(ZPoint windowPoint, bool enabledOnly);
  ZControl* DeepestChildAt(ZPoint windowPoint, bool enabledOnly);
  bool HitTest(bool enabledOnly, ZPoint windowPoint) const;
  void SetMouseCapture(ZControl* below);
  ZControl* HoveredChild() const { return hoveredChild_; }
  bool hovered = false;
  bool leftPressed = false, middlePressed = false, rightPressed = false;
  bool passThroughInput = false;
  bool roundHitArea = false;
  bool mouseTransparent = false;
  bool noMouseCapture = false;
  bool handCursor = false;
  bool enabledSubControls = true;
  bool keepsEnabled = false;
  bool helpKeys = true;
  bool moveByCaptionOnly = true;
  bool closeOnEscape = true;
  ZString help;
  ZEvent<ZEventArgs32> clickEvent, rightClickEvent, middleClickEvent, pressEvent, doubleClickEvent,
      rightDoubleClickEvent, middleDoubleClickEvent;
  // Runs at once with (0, control, 0, pointer to a copy of the record); a receiver
  // consumes the record by setting the copy's type to -1.
  ZEvent<ZEventArgs32> inputEvent;
  ZShortcutEvent shortcutEvent;

  // Layout driving.
  void SetStyle(ZStyle* style) { window_->style_ = style; }
  ZStyle* Style() const { return window_->style_; }
  // Takes ownership.
  void AddLayout(ZLayout* layout);
  void ComputeMinimalSize();
  virtual void PrepareForLayout();
  virtual int32_t GetResizability();
  virtual void UpdatePlacement();
  void PlaceClientControl(const ZRect& rect);
  void UpdatePlacementTree();
  void RelayoutWindow();
  void ApplyNativeWindowRect();
  void SetSize(ZPoint newSize);
  ZPoint minimalSize;
  ZPoint maximalSize{2147483647, 2147483647};
  ZPoint effectiveBorder;
  ZPoint layoutBorder;
  ZPoint layoutRatio{100, 100};
  ZRect clientRect;
  ZRect styleClientRect;
  uint8_t layoutPlacement = 1;
  bool laidOut = false;
  bool autoSize = true;
  bool autoMinimalWidth = true, autoMinimalHeight = true;
  bool widthFollowsMinimal = false, heightFollowsMinimal = false;
  bool sizeToChildren = true;
  bool measuredByLayouts = true;
  bool layoutSaveRatioX = false, layoutSaveRatioY = false;
  bool minimalSizeValid = false;
  bool fitFixedAxes = true;
  bool keepWindowSize = false;
  bool resizableX = true, resizableY = true;
  int32_t relayoutCount = 0;  // layouts run on this window

  virtual void ForgetPlacement();
  virtual void CloseIfOpen() {}

 private:
  friend struct ZDestroyMark;
  int32_t HandleEvent(ZInputEvent& event);
  void UpdateInputState(ZInputEvent& event);
  void FireMouseEvents(ZInputEvent& event);
  void UpdateHover(ZPoint point, ZControl* child);
  void BeginHover();
  void EndHover();
  void SetCapturePathFromHere();
  bool RunInputEvent(const ZInputEvent& event);
  int32_t UnhandledTail(ZInputEvent& event, int32_t result);
  ZPoint CurrentSize() const { return size; }
  bool InsideOuter(const ZInputEvent& event) const;
  void MoveFocus(bool forward);
  // Closes the window's traversal list into a ring.
  void BuildTraversalRing();
  bool FocusPathPassesThrough() const;
  void MoveFocusAwayFrom();
  void ResetInteractionState(bool clearWindowFocus = true);
  void ClearCaptureUp();
  bool DeleteChildrenFrom(int32_t firstIndex);

  bool isPlaceholder_ = false;
  ZString id_{"IDNotDefined"};
  ZString caption_;
  ZControl* parent_ = nullptr;
  ZControl* window_ = nullptr;
  std::vector<ZControl*> children_;
  ZControl* nextInOrder_ = nullptr;
  ZControl* previousInOrder_ = nullptr;
  ZControlIdIndex* idIndex_ = nullptr;
  ZControl* clientControl_ = nullptr;
  ZWindowPainter* windowPainter_ = nullptr;
  ZRect dirtyRect_;
  bool dirtyFlag_ = false;
  ZControl* focusedControl_ = nullptr;
  ZControl* focusedChild_ = nullptr;
  ZControl* hoveredChild_ = nullptr;
  ZControl* captureChild_ = nullptr;
  uint32_t colorize_ = 0x808080;
  ZDestroyMark* marks_ = nullptr;
  ZStyle* style_ = nullptr;
  std::vector<ZLayout*> layouts_;
  bool relayoutRunning_ = false;
  bool applyGuard_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  int32_t controlType_ = 4;
};

// The window painter that keeps each control's pending rectangle: an invalidation
// already inside it goes no further. A control of type 0 ("empty") has no surface
// of its own, so its area is also merged into the first ancestor that has one.
// Controls paint straight into the window's drawer through an offset drawer.
class ZPendingRectPainter : public ZWindowPainter {
 public:
  bool Invalidate(ZControl* control, const ZRect& rect) override;
  void PaintControl(ZControl* control, const ZRect& rect) override;
  void Leaves(ZControl*) override {}
};
