// ZControl: the base of every visible element. Controls form trees; the root of a
// tree is a window (a control that is its own window). Above the windows stands a
// placeholder: a control created on it becomes a window itself.
//
//   ZControl placeholder(ZControl::kPlaceholder);
//   auto* win = new ZControl(&placeholder, "main");   // a window
//   auto* ok = new ZControl(win, "ok");                 // owned by win
//   win->FindControlById("OK") == ok;
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/array.h"
#include "core/content_ref.h"
#include "core/event.h"
#include "core/hash_set.h"
#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"
#include "presets/presetable.h"
#include "gui/window/input_event.h"
#include "gui/window/window_frame.h"

class ZControl;
struct ZCursorImage;
class ZDataItem;
class ZFont;

// Tags of a control's cache slots: the first character in the low byte (the
// reverse of ZFourCharCode's order), so "ZBCP" is 0x5043425A.
constexpr int32_t ZControlSlotTag(const char (&code)[5]) {
  return static_cast<int32_t>(uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                              uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24);
}
// The control's own bitmap when the window paints through control bitmaps.
constexpr int32_t kControlBitmapTag = ZControlSlotTag("ZBCP");
static_assert(kControlBitmapTag == 0x5043425A);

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
  // The control was hidden: what it keeps for painting may go.
  virtual void ReleaseResources(ZControl* control) { (void)control; }
  virtual void Placed(ZControl* control) { (void)control; }
  // After a window's controls are painted.
  virtual void FinishPaint(ZControl* control) { (void)control; }
};

// Paints over a window after its controls (window field paintHelper, not owned);
// it also sees the window's keyboard records first.
class ZOverlayPainter {
 public:
  virtual ~ZOverlayPainter() = default;
  virtual void PaintOverlays(ZControl* window, ZDrawer& drawer, const ZRect& rect) = 0;
  virtual int32_t OnEvent(ZControl* window, ZInputEvent& event) { (void)window, (void)event; return 0; }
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
  // Paints the native window's invalid part now.
  virtual bool UpdateNativeWindow(ZControl* window) { (void)window; return false; }
  // Whether the native window is shown on the screen.
  virtual bool IsNativeWindowVisible(ZControl* window) = 0;
  // Cursors, mouse and keys; the defaults stand for a system without them.
  virtual void SetCursorShape(ZControl* window, ZCursorImage* cursor, int32_t kind) { (void)window, (void)cursor, (void)kind; }
  // The cursor position in the window's client coordinates.
  virtual ZPoint GetCursorWindowPosition(ZControl* window) { (void)window; return {0, 0}; }
  virtual ZPoint GetCursorScreenPosition() { return {0, 0}; }
  // Moves the system cursor to a point of the window's client area.
  virtual bool SetCursorWindowPosition(ZControl* window, ZPoint point) { (void)window, (void)point; return false; }
  virtual uint8_t GetKeyModifiers() { return 0; }
  // Report (or stop reporting) the mouse leaving the native window.
  virtual void TrackMouseLeave(ZControl* window, bool track) { (void)window, (void)track; }
  virtual void ActivateNativeWindow(ZControl* window) { (void)window; }
  // The native window's title becomes the control's caption.
  virtual void SetWindowTitle(ZControl* window) { (void)window; }
  // The work area of the window's screen (inclusive); empty when unknown.
  virtual ZRect GetWindowWorkArea(ZControl* window) { (void)window; return ZRect(); }
  // The work area of the screen at a point, or of the primary screen for none.
  virtual ZRect GetWorkAreaAt(const ZPoint* point) { (void)point; return ZRect(); }
  virtual bool IsWindowMaximized(ZControl* window) { (void)window; return false; }
  virtual void MaximizeWindow(ZControl* window) { (void)window; }
  virtual void MinimizeWindow(ZControl* window) { (void)window; }
  // The window's screen scale factor.
  virtual double GetScale(ZControl* control) { (void)control; return 1.0; }
  virtual void RestoreWindow(ZControl* window) { (void)window; }
  // Moves the native window to a screen position.
  virtual void MoveWindow(ZControl* window, ZPoint position) { (void)window, (void)position; }
  // The screen position of the window's client area; false without a native window.
  virtual bool GetClientOrigin(ZControl* window, ZPoint& origin) { (void)window, (void)origin; return false; }
  // The native window's frame on the screen (inclusive); empty without one.
  virtual ZRect GetWindowFrameRect(ZControl* window) { (void)window; return ZRect(); }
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
  virtual ZPoint CollapsedSize(ZControl* control) { (void)control; return {0, 0}; }
  // Fits a window to what remains shown after a collapse.
  virtual void RefitWindow(ZControl* window) { (void)window; }
  // Sees every record first; nonzero consumes it.
  virtual int32_t FilterInput(ZControl* control, ZInputEvent& event) { (void)control, (void)event; return 0; }
  // The cursor object of a kind; null leaves the system's.
  virtual ZCursorImage* GetCursor(int32_t kind, ZControl* control, uint8_t state) {
    (void)kind, (void)control, (void)state;
    return nullptr;
  }
  // Pixels for a value in unscaled units, and back.
  // Whether a point (window coordinates) lies on the window's caption area.
  virtual bool IsOnCaption(ZControl* window, ZPoint point) { (void)window, (void)point; return false; }
  virtual int32_t ScaleValue(ZControl* control, int32_t value, bool vertical) {
    (void)control, (void)vertical;
    return value;
  }
  virtual int32_t UnscaleValue(ZControl* control, int32_t value, bool vertical) {
    (void)control, (void)vertical;
    return value;
  }
  // What the drawers made for this window's controls answer their style queries
  // (fonts, colours, bitmaps) with.
  virtual ZDrawerStyle* GetDrawerStyle() { return nullptr; }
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

// Settings and input state the whole GUI shares.
struct ZGuiGlobals {
  int32_t sizeStep = 1;  // window sizes are rounded up to a multiple of it
  ZControl* dragSource = nullptr;  // the control a drag started on; null when none runs
  ZString dragText;
  int32_t cursorOverride = -1;  // a cursor kind every control shows; -1 when none
  // While set, only this control's window is activated and takes input.
  ZControl* exclusiveInputControl = nullptr;
  // Windows may be larger than their screen and reach beyond it.
  bool allowWindowsBeyondScreen = false;
};
extern ZGuiGlobals g_guiGlobals;

// Shows a control's help (F1, Ctrl+H); the help subsystem fills the slot.
class ZControlHelp {
 public:
  virtual ~ZControlHelp() = default;
  virtual void ShowControlHelp(ZControl* control) = 0;
  // The menu a right click on a control with help text opens.
  virtual void ShowContextHelpMenu(ZControl* control) { (void)control; }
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

// Whether a control is collapsed; several controls may follow one record. Given to
// SetCollapsed it is a command: linked to another record (follow that record),
// standalone with takeValue (the followed record takes `value`), standalone without
// (back to the control's own record).
struct ZCollapsedState {
  uint8_t value = 0;  // 1 collapsed
  ZCollapsedState* link = this;
  bool takeValue = false;
  ZCollapsedState() = default;
  ZCollapsedState(const ZCollapsedState&) = delete;
  ZCollapsedState& operator=(const ZCollapsedState&) = delete;
  bool Standalone() const { return link == this; }
};

// An object kept in a control's cache slot; the slot deletes it.
struct ZControlBitmapSlot : ZPropertyObject {
  ZBitmap bitmap;
};

// A small button in a control's header (its caption area), owned by the control.
class ZHeaderButton : public ZEventReceiver {
 public:
  explicit ZHeaderButton(bool flagBit5 = false) : flags(static_cast<uint8_t>(211 | (flagBit5 ? 0x20 : 0))) {}
  ~ZHeaderButton() override = default;
  // moreFlags bit: the button is a toggle, whose state the state files keep.
  static constexpr uint8_t kToggle = 0x04;
  bool IsToggle() const { return moreFlags & kToggle; }
  ZHeaderButton(const ZHeaderButton&) = delete;
  ZHeaderButton& operator=(const ZHeaderButton&) = delete;
  // Runs whenever the owner is placed.
  virtual void Update() {}
  ZContentRef icon;
  std::function<void()> onClick;
  ZCollapsedState state;
  ZString name;
  ZString help;
  ZHashSetB handlers;
  ZControl* owner = nullptr;
  ZEvent<ZEventArgs32> events[3];
  int32_t rangeLow = 0, rangeHigh = 2147483647;
  uint8_t flags;           // bits 0 and 7 (set): the help counts for the owner's
  uint8_t moreFlags = 1;
  uint8_t kind = 0;
  uint32_t colour = 0x00808080u;  // alpha 0: takes the owner's colorize colour
};

// Its table of virtual operations opens with the preset interface, so preset
// managers talk to any control.
class ZControl : public ZEventReceiver, public ZPresetable, public ZPaintedControl {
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
  // Takes ownership; the button takes this control's colour unless it has its own.
  void AddHeaderButton(ZHeaderButton* button);
  const std::vector<ZHeaderButton*>& HeaderButtons() const { return headerButtons_; }
  // Marks the window when a descendant accepts dropped files.
  bool UpdateAcceptsFiles();
  bool acceptsFiles = false;
  // The layout of the parent that places this control; it is told when the control
  // leaves.
  ZLayout* ownerLayout = nullptr;
  // Runs at once at the start of destruction with the control as sender.
  ZEvent<ZEventArgs24> destroyEvent;
  // Takes ownership; the control then looks ids up only through the index.
  void SetIdIndex(ZControlIdIndex* index);
  ZControl* NextInOrder() const { return nextInOrder_; }
  ZControl* PreviousInOrder() const { return previousInOrder_; }

  // State.
  const ZString& Caption() const { return caption_; }
  // True when the caption changed; the comparison is exact, so a change of letter
  // case is a change.
  bool SetCaption(const ZString& caption) { return SetCaption(caption, captionType_); }
  bool SetCaption(const ZString& caption, int32_t captionType);
  int32_t CaptionType() const { return captionType_; }
  // The content shown instead of the caption text, or one made from the text.
  ZContentRef GetCaptionContent() const;
  void SetCaptionContent(const ZContentRef& content);
  // Writes the help text into the item's "info" attribute.
  virtual void GetHelpText(ZDataItem& node);
  void SetCaptionType(int32_t captionType);
  uint32_t Colorize() const { return colorize_; }
  void SetColorize(uint32_t c) { colorize_ = c; }
  // The colorize colour with alpha 0 when the global settings turn tinting off for
  // this control's type.
  uint32_t GetColorize() const;
  int32_t ControlType() const { return controlType_; }
  void SetControlType(int32_t t) { controlType_ = t; }
  // The type of the nearest panel-like ancestor; 2 ("window") when none.
  int32_t GetParentPanelType() const;
  // Bit 0 enabled, bit 1 focused, bit 2 hot, bit 3 pressed.
  virtual uint8_t GetPaintState() const;
  ZFont* GetFont() const;
  ZColor GetStyleColor(int32_t index) const;
  // The style context of the drawers made for this control.
  ZStyleContext MakeStyleContext() const;
  int32_t GetStyleFontIndex() const override { return fontIndex; }
  int32_t fontIndex = 0;
  bool hoverHighlight = false;
  bool pressedLook = true;
  bool passive = false;

  // Help.
  void SetHelp(const ZString& text);
  bool HasHelp(bool askOwn);
  virtual bool HasOwnHelp() { return false; }
  bool useParentHelp = false;
  bool showsHelp = true;
  bool helpRoot = false;
  bool showHelp = true;  // appearance: a caption shows the help button

  // Collapsing.
  bool IsCollapsed() const { return collapsedState_->value == 1; }
  const ZCollapsedState* CollapsedState() const { return collapsedState_; }
  ZCollapsedState& OwnCollapsedState() { return ownCollapsed_; }
  void SetCollapsed(const ZCollapsedState& command);
  void ToggleCollapsed();
  // Puts this control into the other's collapse group and has it follow the
  // other's record.
  void JoinCollapseGroup(ZControl* other);
  ZControl* CollapseGroupNext() const { return collapseGroupNext_; }
  virtual void OnCollapsedChanged(const ZCollapsedState& command) { (void)command; }
  bool HasCollapseButton() const { return collapsable && showCollapseButton; }
  // The size the control takes: when collapsed, the collapsed height and the wider
  // of both widths.
  ZPoint EffectiveSize() const;
  ZPoint collapsedSize;
  bool collapsable = false;
  bool showCollapseButton = true;
  bool collapseRefitsWindow = false;
  bool grewWindowWidth = false, grewWindowHeight = false;
  bool collapsedChanged = true;
  bool saveWindowSize = true;
  bool showable = true;
  // Mirrors this control's visible and enabled values.
  ZControl* twin = nullptr;

  // Objects kept under four-character tags (ZControlSlotTag); owned ones are deleted
  // with the control.
  ZHashSet cacheSlots;
  // The control's "ZBCP" bitmap, made on first use, at the effective size.
  ZBitmap& GetControlBitmap();
  bool keepOnPartialClear = false;
  bool managedByParent = false;
  bool placed = false;

  // Placement as set by layout: position in the parent, window origin, rectangles.
  // The top-left corner in the parent's coordinates: an overlay control at its
  // position, a managed one also moved by placementOffset (unless it ignores it), a
  // free one by placementOffset and the parent's client corner.
  ZPoint PlacedPosition() const;
  ZPoint placementOffset;
  bool overlayControl = false;
  bool ignorePlacementOffset = false;
  ZPoint position;
  ZPoint origin;
  ZRect outerRect;
  ZRect visibleRect;

  // Invalidation: the rectangle in control coordinates, inclusive.
  void InvalidateRect(const ZRect& rect);
  virtual void Invalidate() { InvalidateRect(visibleRect); }
  virtual void InvalidateArea() { Invalidate(); }
  // The window frame's border in style units; some controls answer 0.
  virtual int32_t GetByteSetting() { return byteSetting; }
  int8_t byteSetting = 24;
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
  // Flushes and has the window system paint at once.
  void UpdateWindowNow();
  void RepaintNow();
  // Whether the window painter wants the window system told of the rectangle.
  bool InvalidateThroughPainter(const ZRect& rect);
  bool InvalidateAllThroughPainter();
  // Window: lets the overlay painter paint over the rectangle.
  void PaintOverlays(const ZRect& rect);
  ZOverlayPainter* paintHelper = nullptr;
  bool paintMark = false, paintMarkCopy = false;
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
  // False when nothing changed or the control may not be shown.
  bool SetVisible(bool visible);
  void SetEnabled(bool enabled);
  bool IsShownInTree() const;
  // A positive effective size and the control and every ancestor visible.
  bool IsShowing() const;
  // The control and its ancestors visible; without includeWindow the topmost one is
  // not asked.
  bool IsVisibleInTree(bool includeWindow) const;
  // Expanded, enabled, and the window options a definition may have changed back,
  // through the whole subtree.
  virtual void ResetState();
  bool autoSaveState = true;
  bool IsNativeWindowVisible() const;
  void MoveNativeWindow(ZPoint screenPosition);
  // The cursor in the window's client coordinates; (0, 0) without a native window.
  ZPoint GetCursorInWindow() const;
  void HideNotify();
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
  // A window's LeftDown that no control took; 1 when it started a frame drag.
  virtual int32_t OnFrameMouse(ZInputEvent& event);
  // True makes the control see-through at the point (control coordinates).
  virtual bool QueryOverride(ZPoint point) { (void)point; return false; }
  // Drag and drop: a control that does not take the drag asks its parent.
  virtual int32_t DragOver(ZControl* source, const ZString& text, ZPoint point);
  virtual int32_t Drop(ZControl* source, const ZString& text, ZPoint point);
  virtual void DragEnded(ZControl* target, const ZString& text, ZPoint point, bool accepted) {
    (void)target, (void)text, (void)point, (void)accepted;
  }
  // Dropped files: a control that does not take them asks its parent.
  virtual bool AcceptFiles(const ZStringArray& files);
  // The one drag of the program (drag_drop.cpp). The source's DragEnded gets a null
  // target when a Drop handler deleted the target.
  static void StartDragDrop(ZControl* source, const ZString& text);
  static void FinishDragDrop(ZControl* target, const ZInputEvent& leftUp);
  // Files dropped on a window go to the control under the cursor or its nearest
  // ancestor with acceptsFiles; false when none takes them or the window takes no
  // input now.
  static bool AcceptDroppedFiles(ZControl* window, const ZStringArray& files);
  // The cursor kind at a point in control coordinates; -1 lets the control below
  // choose. A custom cursor set in `custom` is used as it is.
  virtual int32_t GetCursorAt(ZPoint point, ZCursorImage*& custom);
  // Top-level window operations (top_level_window.cpp holds the base forms).
  virtual void Show();
  // The modal result; 2 at once without a native window.
  virtual int32_t ShowModal();
  virtual void EndModal(int32_t result);
  // Closes with result 2; true when the window took the request.
  virtual bool Close();
  virtual void DestroyWindow();
  virtual void FireCloseEvent();
  virtual void CloseIfOpen();
  // True when the window may close (asks with confirmClose).
  virtual bool QueryClose();
  int32_t modalResult = 0;  // 1 Ok, 2 Cancel, 3 Yes, 4 No; 0 while running
  bool modeless = false;    // shown by Show, without a modal loop
  bool wasShown = false;    // shown again when its owner is
  bool frameResizable = true;
  bool embedded = false;  // the native window lives inside another program's window
  bool confirmClose = false;
  bool saveStateOnlyOnOk = false;
  // Set while a popup window this control opened is shown; input then reaches the
  // inactive window under it.
  bool popupOwnerMark = false;
  // Posted on the main queue when the window closed; sender = the window.
  ZEvent<ZEventArgs24> closeEvent;

  // Input routing: mouse records go to the control under the point or along the
  // capture path, keyboard records down the focus path.
  int32_t DispatchEvent(ZInputEvent& event);
  ZControl* ChildAt(ZPoint windowPoint, bool enabledOnly);
  ZControl* DeepestChildAt(ZPoint windowPoint, bool enabledOnly);
  bool HitTest(bool enabledOnly, ZPoint windowPoint) const;
  void SetMouseCapture(ZControl* below);
  // The native capture was taken away.
  void OnCaptureLost();
  // The mouse left the window: ends the hover down the path and sends MouseLeave.
  void EndHover();
  // Clears the capture path on this control and every ancestor.
  void ClearCaptureUp();
  // Dispatches a record at a control of another window, its point moved over.
  int32_t ForwardEvent(ZControl* target, ZInputEvent& event);
  uint8_t GetKeyModifiers() const;
  ZPoint GetMouseScreenPosition() const;
  // The cursor in this control's coordinates.
  ZPoint GetMousePosition() const;
  // The screen position of the control's origin.
  ZPoint GetScreenPosition() const;
  // Moves the system cursor to a point of this control unless touch input asks not
  // to; returns `current`.
  ZPoint SetMousePosition(ZPoint point, ZPoint current, bool noWarp);
  bool frameDragging = false;
  // A touch record for this control: handled here first, else, when it is the only
  // contact, dispatched through the window.
  int32_t HandleTouchEvent(ZInputEvent& event, bool single);
  // Chooses the cursor at a point in control coordinates.
  void UpdateCursor(ZPoint point);
  void RefreshCursor();
  ZControl* FindSiblingBelowAt(ZPoint windowPoint, bool enabledOnly);
  bool isActive = false;
  bool activateOnHover = false;
  bool closeOnFocusLoss = false;
  bool isOpen = false;
  uint8_t frameHitArea = 0;

  // Owned windows.
  ZControl* OwnerWindow() const { return window_->ownerWindow_; }
  const std::vector<ZControl*>& OwnedWindows() const { return window_->ownedWindows_; }
  // Makes this window owned by the other (null: by none).
  void SetOwnerWindow(ZControl* owner);
  ZControl* FindOpenOwnedWindow();
  ZControl* FindFocusTarget();
  bool IsInputAllowed();
  void ActivateWindow();
  // Dispatches the WindowFocus record (the focus came or went, to or from the other
  // window) to this window.
  int32_t SendWindowFocus(bool gained, ZControl* otherWindow);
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
  // A style with another window painter forgets the placement and lays out again.
  void SetStyle(ZStyle* style);
  // Takes the style of the other control's window.
  void InheritStyle(ZControl* other);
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
  // The minimal size may have changed.
  void RequestRelayout();
  // Sets the size, no smaller than the minimal size; below 1 means the minimal size.
  void ResizeTo(ZPoint newSize);
  void SetRect(const ZRect& rect);
  void UpdateMinimalSize(bool grow);
  void ResetManagedSizes();
  // Scales a window's size after its screen's resolution changed.
  void Rescale(double oldScale, double newScale);
  // Puts the window's centre at the centre of its owner's screen.
  void CenterOnOwnerScreen();
  // Puts the window next to a control of another window: centred on it, at its top
  // or just below it, inside the work area.
  void PlaceNear(ZControl* anchor, bool below);
  bool saveWindowPos = true;
  // A plastic control's height for a width (vertical false) or width for a height,
  // in unscaled units; plastic controls override it.
  virtual int32_t ComputePlasticSize(int32_t value, bool vertical);
  // Raises the pair to the plastic size nearest the screen's proportions.
  void FindPlasticSize(int32_t& width, int32_t& height);
  ZPoint GetScreenSizeUnscaled() const;
  virtual void GetExtraBorders(int32_t& x, int32_t& y) { x = y = 0; }
  virtual void AdjustMinimalSize(ZPoint& size) { (void)size; }
  virtual void AdjustClientRect(ZRect& outer, ZRect& client) { (void)outer, (void)client; }
  bool plastic = false;
  bool plasticAdaptSize = false;
  bool minimalSizeFixed = false;
  bool ratioFollowsMinimalSize = false;
  float scale = 1.0f;
  ZPoint minClientSize;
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
  virtual void OnResized(ZPoint oldSize, ZPoint newSize) { (void)oldSize, (void)newSize; }
  bool moveToScreenCenter = true;
  bool stateLoaded = false;
  bool keepMaximized = true;
  bool oversizeAllowed = false;

  virtual void ForgetPlacement();

  // State files and presets (control_state.cpp): a tree of attributes that a window
  // writes to its state file and reads back on its first layout.
  virtual bool SaveState(ZDataItem& item);
  virtual void LoadState(ZDataItem& item);
  virtual void SaveSubControlStates();
  virtual bool SaveStateNode(ZDataItem& preset, int32_t index, void* parentControl, bool quick, const ZString& name);
  virtual bool LoadStateNode(ZDataItem& preset);
  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick, const ZString& name) override {
    return SaveStateNode(preset, index, parentControl, quick, name);
  }
  bool LoadPreset(ZDataItem& preset, void* parentControl) override {
    (void)parentControl;
    return LoadStateNode(preset);
  }
  // True when nothing was loaded.
  bool LoadStateFileOnce();
  bool enableSaveState = true;
  bool saveSubControlState = true;
  bool restoreMaximized = true;
  bool relaidOut = false;  // the state file was read by a layout

  // Window frame (frame.cpp): moving by the body or caption, resizing by the edges,
  // and the caption buttons' operations. Points are in window coordinates.
  uint8_t GetFrameHitArea(ZPoint point);
  void BeginFrameMove(ZPoint point);
  virtual void BeginFrameResize(ZPoint point, uint8_t area);
  void ComputeResizedRect(ZPoint point);
  int32_t FrameDragMove(ZPoint point);
  bool EndFrameDrag(ZPoint point, bool quiet);
  bool IsFrameResizable(bool both) const;
  bool IsMaximized();
  void Maximize();
  void Restore();
  void ToggleMaximize();
  bool CanMinimize() const;
  void Minimize();
  bool CloseByButton();
  bool resizableFrameX = true, resizableFrameY = true;
  // Keeps its top-left corner: no left or top grips, no moving by drag, no minimizing.
  bool anchoredTopLeft = false;
  bool frameMoving = false;
  // During a move x, y hold the grab point; during a resize the new rectangle.
  ZFrameRect frameDragRect;

 private:
  friend struct ZDestroyMark;
  int32_t HandleEvent(ZInputEvent& event);
  void UpdateInputState(ZInputEvent& event);
  void FireMouseEvents(ZInputEvent& event);
  void UpdateHover(ZPoint point, ZControl* child);
  void BeginHover();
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
  std::vector<ZHeaderButton*> headerButtons_;
  ZContentRef captionContent_;
  void DeleteLayouts();
  void LeaveOwnerLayout();
  int32_t captionType_ = 0;
  ZCollapsedState ownCollapsed_;
  ZCollapsedState* collapsedState_ = &ownCollapsed_;
  ZControl* collapseGroupNext_ = nullptr;
  ZControl* ownerWindow_ = nullptr;
  std::vector<ZControl*> ownedWindows_;
  bool ApplyCollapsedCommand(const ZCollapsedState& command);
  void RefitAfterCollapse();
  void LeaveCollapseGroup();
  void RelayoutAfterChange();
  bool relayoutRunning_ = false;
  std::atomic<int32_t> applyGuard_{0};
  bool visible_ = true;
  bool enabled_ = true;
  int32_t controlType_ = 4;
};

// The window painter that paints every control straight into the window's drawer
// through an offset drawer. With drawsWholeWindow (a surface that keeps nothing
// between frames) every invalidation also marks the window under the area.
class ZDirectWindowPainter : public ZWindowPainter {
 public:
  bool Invalidate(ZControl* control, const ZRect& rect) override;
  void PaintControl(ZControl* control, const ZRect& rect) override;
  void FinishPaint(ZControl* control) override;
  void Leaves(ZControl*) override {}
  bool drawsWholeWindow = true;
};

// The window painter that gives every control but the "empty" ones a bitmap of its
// own (its "ZBCP" cache slot): a control repaints only the invalidated part of its
// bitmap, on the background copied from the nearest ancestor's, and the part is then
// copied into the window's drawer. An invalidation already inside the control's
// pending rectangle goes no further; one of an "empty" control also marks the first
// ancestor that has a bitmap.
class ZBitmapWindowPainter : public ZWindowPainter {
 public:
  bool Invalidate(ZControl* control, const ZRect& rect) override;
  void PaintControl(ZControl* control, const ZRect& rect) override;
  void Leaves(ZControl* control) override { ReleaseResources(control); }
  void ReleaseResources(ZControl* control) override;
  bool clearsRoot = true;
};
