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
#include <vector>

#include "core/content_ref.h"
#include "core/event.h"
#include "core/hash_set.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"
#include "gui/window/control_fields.h"
#include "gui/window/header_button.h"
#include "gui/window/input_event.h"
#include "gui/window/shortcut_event.h"
#include "gui/window/window_frame.h"
#include "presets/presetable.h"

struct ZCursorImage;
class ZDataItem;
class ZDocWriter;
struct ZDestroyMark;
class ZFont;
class ZLayout;
class ZOverlayPainter;
class ZStringArray;
struct ZControlIdIndex;
class ZStyle;
class ZWindowPainter;
struct ZDetachedControl;

// What the style paints a control as: the index into its tables (the definition
// attribute "controltype" names them).
enum class ZControlType : int32_t {
  kEmpty = 0,
  kNoBackground,
  kWindow,
  kPanel,
  kControl,
  kDisplay,
  kEditor,
  kStatic,
  kButton,
  kCaptionButton,
  kCheckBox,
  kTracker,
  kVTracker,
  kRotator,
  kKnob,
  kHScrollBar,
  kVScrollBar,
  kEdit,
  kSwitcher,
  kValue,
  kSelector,
  kProgressBar,
  kTabSet,
  kMenu,
  kMenuBar,
};

// Its table of virtual operations opens with the preset interface, so preset
// managers talk to any control.
class ZControl : public ZEventReceiver, public ZPresetable, public ZPaintedControl {
 public:
  enum PlaceholderTag { kPlaceholder };
  explicit ZControl(PlaceholderTag);
  ZControl(ZControl* parent, const ZString& id = ZString());
  ~ZControl() override;
  // The one way to delete a control: its destroy event runs while the derived
  // parts still stand, then the control is deleted.
  static void Destroy(ZControl* control);
  ZControl(const ZControl&) = delete;
  ZControl& operator=(const ZControl&) = delete;

  // Where layout placed the control; layouts and the window system write it.
  ZControlPlacement placement;
  ZControlCollapse collapse;
  ZControlHelpOptions help;
  ZControlDocOptions doc;
  ZControlFlags flags;
  // The paint pass's rectangles; only the control base and the window system
  // write them.
  const ZControlPaintState& PaintState() const { return paint_; }
  // The next paint repaints the whole window (its surface kept nothing).
  void SetRepaintAll(bool on) { paint_.repaintAll = on; }
  // Adds the rectangle to the pending one; false when it was inside already. The
  // window painters record invalidations with it.
  bool MergePending(const ZRect& rect);

  // Tree.
  bool IsWindow() const { return window_ == this; }
  bool IsPlaceholder() const { return isPlaceholder_; }
  bool IsFocused() const { return window_ && window_->focusedControl_ == this; }
  ZControl* Parent() const { return parent_; }
  ZControl* Window() const { return window_; }
  const std::vector<ZControl*>& Children() const { return children_; }
  const ZString& Id() const { return id_; }
  void SetId(const ZString& id) { id_ = id; }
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
  // The layout that places this control (flags.managedByParent is then set); it is
  // told when the control leaves.
  ZLayout* ownerLayout = nullptr;
  // User changes: fired at once by ExecuteOnChange, or posted with {0, control, 0}.
  ZEvent<ZEventArgs24> changeEvent;
  // Fires the change event at once; false when no receiver ran or one threw (every
  // exception is swallowed: a change notification must not end the input handler).
  static bool ExecuteOnChange(ZControl* control);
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
  // For the control map tools outside the process read (control_map.h): the text
  // the control shows (its caption's), and named parts that are no controls of their
  // own (a tab set's tabs) with their rectangles in the control's coordinates.
  virtual ZString MapText() const;
  virtual void MapParts(std::vector<std::pair<ZString, ZRect>>& parts) { (void)parts; }
  void SetCaptionType(int32_t captionType);
  uint32_t Colorize() const { return colorize_; }
  void SetColorize(uint32_t c) { colorize_ = c; }
  // The colorize colour with alpha 0 when the global settings turn tinting off for
  // this control's type.
  uint32_t GetColorize() const;
  int32_t ControlType() const { return controlType_; }
  bool IsControlType(ZControlType t) const { return controlType_ == static_cast<int32_t>(t); }
  void SetControlType(int32_t t) { controlType_ = t; }
  void SetControlType(ZControlType t) { controlType_ = static_cast<int32_t>(t); }
  // The drawers made for the control take the style's text shadow strength.
  bool styleTextShadow = false;
  // The type of the nearest panel-like ancestor; 2 ("window") when none.
  int32_t GetParentPanelType() const;
  // Bit 0 enabled, bit 1 focused, bit 2 hot, bit 3 pressed.
  // The paint state's bits: enabled in the tree, focused, hovered (with the hover
  // highlight), pressed (with the pressed look).
  static constexpr uint8_t kPaintEnabled = 0x01, kPaintFocused = 0x02, kPaintHovered = 0x04, kPaintPressed = 0x08;
  virtual uint8_t GetPaintState() const;
  ZFont* GetFont() const;
  ZColor GetStyleColor(int32_t index) const;
  // The style context of the drawers made for this control.
  ZStyleContext MakeStyleContext() const;
  int32_t GetStyleFontIndex() const override { return fontIndex; }
  int32_t fontIndex = 0;

  // Help.
  void SetHelp(const ZString& text);
  bool HasHelp(bool askOwn);
  virtual bool HasOwnHelp() { return false; }
  // The step of the window's tour that explains this control, -1 when none; the
  // help page offers the tour of a window that has one.
  virtual int32_t GetTourStep() { return -1; }
  virtual void StartTour() {}
  // What the caption shows: 0 nothing of its own; others 1, the collapsible panel 2.
  virtual int32_t GetCaptionKind() { return 0; }
  // A mouse record on the caption bar's text or one of its buttons (the sender):
  // with Ctrl+Shift a screenshot of the window, with Ctrl+Alt+Shift its control
  // structure (through g_controlHelpSlot: gui/dialogs/control_help.cpp).
  void OnCaptionMouse(ZEventArgs32* args);
  // The help its visible children and help groups add to its page; empty unless
  // the control collects help.
  ZString ComposeHelpText(bool reportWhenNone);
  bool HasDescendantWithHelp();
  // The documentation describes the control; controls that open windows open and
  // document them here (nothing in the base).
  virtual void OnDocumentation(ZDocWriter& writer) { (void)writer; }
  // Shows this window, documents it into the writer's page and closes it, with the
  // window taking all input meanwhile.
  void DocumentWindow(ZDocWriter& writer, const ZString& pageName, int32_t mode);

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
  bool HasCollapseButton() const { return collapse.collapsable && collapse.showCollapseButton; }
  // The size the control takes: when collapsed, the collapsed height and the wider
  // of both widths.
  ZPoint EffectiveSize() const;
  bool saveWindowSize = true;
  bool showable = true;
  // Mirrors this control's visible and enabled values.
  ZControl* twin = nullptr;

  // Objects kept under four-character tags (ZControlSlotTag); owned ones are deleted
  // with the control.
  ZHashSet cacheSlots;
  // The control's "ZBCP" bitmap, made on first use, at the effective size.
  ZBitmap& GetControlBitmap();

  // The top-left corner in the parent's coordinates: an overlay control at its
  // position, a managed one also moved by placementOffset (unless it ignores it), a
  // free one by placementOffset and the parent's client corner.
  ZPoint PlacedPosition() const;

  // Invalidation: the rectangle in control coordinates, inclusive.
  void InvalidateRect(const ZRect& rect);
  virtual void Invalidate() { InvalidateRect(placement.visibleRect); }
  virtual void InvalidateArea() { Invalidate(); }
  // The handler form of InvalidateArea, for the events of bindings.
  void OnInvalidateEvent(ZEventArgs24* args) {
    (void)args;
    InvalidateArea();
  }
  // A bound value changed outside the control: recompute what it shows (recompute),
  // then fire the change event (fireChange). The base repaints.
  virtual void UpdateValueAndNotify(bool recompute, bool fireChange, bool wake) {
    (void)recompute, (void)fireChange, (void)wake;
    Invalidate();
  }
  // The window frame's border in style units; some controls answer 0.
  virtual int32_t GetByteSetting() { return byteSetting; }
  int8_t byteSetting = 24;
  // Painting: the pending rectangles of the tree become paint rectangles, then
  // every control with one paints it into the window's drawer.
  void PerformPaintDispatch(ZDrawer& target);
  void ComputePaintRects(const ZRect* rect);
  void PaintTree(ZDrawer& target);
  virtual bool PaintFrame(ZDrawer& drawer);
  virtual void PaintContent(ZDrawer& drawer) { (void)drawer; }
  // Hands the window's dirty rectangle to the window system.
  void FlushRepaint();
  // Flushes and has the window system paint at once.
  void UpdateWindowNow();
  void RepaintNow();
  // Whether the window painter wants the window system told of the rectangle.
  bool InvalidateThroughPainter(const ZRect& rect);
  bool InvalidateAllThroughPainter();
  // Window: lets the overlay painter paint over the rectangle.
  void PaintOverlays(const ZRect& rect, ZDrawer& target);
  ZOverlayPainter* paintHelper = nullptr;
  const ZRect& DirtyRect() const { return dirtyRect_; }
  bool DirtyFlag() const { return dirtyFlag_; }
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
  // The debug check of the changes above, of the caption and of the tree: controls
  // belong to the GUI thread (g_guiThreadId), so a change from another thread is
  // reported to the GUI reporter as "A control changed off the GUI thread: ...".
  // Workers post their changes instead.
  void CheckGuiThread(const char* operation) const;
  bool IsShownInTree() const;
  // A positive effective size and the control and every ancestor visible.
  bool IsShowing() const;
  // The control and its ancestors visible; without includeWindow the topmost one is
  // not asked.
  bool IsVisibleInTree(bool includeWindow) const;
  // Expanded, enabled, and the window options a definition may have changed back,
  // through the whole subtree.
  virtual void ResetState();
  bool IsNativeWindowVisible() const;
  void MoveNativeWindow(ZPoint screenPosition);
  // The cursor in the window's client coordinates; (0, 0) without a native window.
  ZPoint GetCursorInWindow() const;
  void HideNotify();
  bool IsEnabledInTree() const;

  // Keyboard focus.
  void SetFocus();
  bool CanTakeFocus() const;
  void FocusNext() { MoveFocus(true); }
  void FocusPrevious() { MoveFocus(false); }
  ZControl* FocusedChild() const { return focusedChild_; }
  // Asked of each ancestor, innermost first, when the keys move the focus to a
  // control below it: one that scrolls its content brings the control into view.
  virtual void RevealFocused(ZControl* focused) { (void)focused; }
  // A control with pages (a tab set) shows its next or previous enabled one, wrapping
  // round; false when it has none to show.
  virtual bool StepPage(bool forward) { (void)forward; return false; }
  // The visible tab set nearest to this control (below it, else below its parents in
  // turn) steps its page; false when there is none.
  bool SwitchPages(bool forward);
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
  // Window field: the buttons offered the window's unhandled key records (through
  // their OnFrameMouse), the default one among them; not owned.
  std::vector<ZControl*> dialogButtons;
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
  // to; returns `current`. `warped`, when given, tells whether the cursor moved.
  ZPoint SetMousePosition(ZPoint point, ZPoint current, bool noWarp, bool* warped = nullptr);
  bool frameDragging = false;
  // A touch record for this control: handled here first, else, when it is the only
  // contact, dispatched through the window.
  int32_t HandleTouchEvent(ZInputEvent& event, bool single);
  // Chooses the cursor at a point in control coordinates.
  void UpdateCursor(ZPoint point);
  void RefreshCursor();
  ZControl* FindSiblingBelowAt(ZPoint windowPoint, bool enabledOnly);
  bool isActive = false;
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
  // Takes ownership; a layout's constructor calls it, so it comes last.
  void AddLayout(ZLayout* layout);
  // Deletes every layout; the children they held stay, free.
  void DeleteLayouts();
  const std::vector<ZLayout*>& Layouts() const { return layouts_; }
  // Puts one of its layouts first, the others keeping their order (a dialog's button
  // row takes its strip before the content does).
  void MoveLayoutToFront(ZLayout* layout);
  void ComputeMinimalSize();
  // Marks this control and its ancestors as changed for measuring: a new content or
  // child, a child shown or hidden. Layout fields written in place mark nothing.
  void MeasureChanged();
  virtual void PrepareForLayout();
  virtual int32_t GetResizability();
  virtual void UpdatePlacement();
  void PlaceClientControl(const ZRect& rect);
  void UpdatePlacementTree();
  void RelayoutWindow();
  // Once its window has been laid out: a window is laid out again whole, any other
  // visible control repainted and placed again; an invisible one is left alone.
  static void UpdateLayout(ZControl* control);
  // The "font" attribute's index; neither measures nor repaints.
  static void SetFont(ZControl* control, int32_t index) { control->fontIndex = index; }
  void ApplyNativeWindowRect();
  void SetSize(ZPoint newSize);
  // The size a frame drag asks for, as the control accepts it.
  virtual ZPoint AdjustSize(ZPoint size) { return size; }
  // The minimal size may have changed.
  void RequestRelayout();
  // Sets the size, no smaller than the minimal size; below 1 means the opening size.
  void ResizeTo(ZPoint newSize);
  // The size a window takes when it opens or its size is reset (to 0 x 0): its minimal
  // size, unless its content can shrink below what it shows at first (scrollers), in
  // which case the window tells the larger size here.
  virtual ZPoint OpeningSize() { return placement.minimalSize; }
  void SetRect(const ZRect& rect);
  void UpdateMinimalSize(bool grow);
  void ResetManagedSizes();
  // Scales a window's size after its screen's resolution changed.
  void Rescale(double oldScale, double newScale);
  // Puts the window's centre at the centre of its owner (of the screen without one),
  // inside the owner's work area.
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
  // The client size the control's own content needs; the outputs keep what the
  // caller put in where the control has nothing to say (the base says nothing).
  virtual void GetContentSize(int32_t& width, int32_t& height) { (void)width, (void)height; }
  virtual void AdjustMinimalSize(ZPoint& size) { (void)size; }
  virtual void AdjustClientRect(ZRect& outer, ZRect& client) { (void)outer, (void)client; }
  bool plastic = false;
  bool plasticAdaptSize = false;
  bool minimalSizeFixed = false;
  bool ratioFollowsMinimalSize = false;
  float scale = 1.0f;
  ZPoint minClientSize;
  ZPoint maximalSize{2147483647, 2147483647};
  ZPoint layoutBorder;
  ZPoint layoutRatio{100, 100};
  uint8_t layoutPlacement = 1;
  // The parameter of the layout that holds the control: the object and side layouts
  // keep its "space" here, the grid its column span (low 16 bits) and row span (high).
  int32_t layoutParameter = 0;
  // On: a share given by ratio is capped by the maximal extent; off: by the minimal one.
  bool layoutStretchX = true, layoutStretchY = true;
  bool autoSize = true;
  bool autoMinimalWidth = true, autoMinimalHeight = true;
  bool widthFollowsMinimal = false, heightFollowsMinimal = false;
  bool sizeToChildren = true;
  bool measuredByLayouts = true;
  bool layoutSaveRatioX = false, layoutSaveRatioY = false;
  bool fitFixedAxes = true;
  bool keepWindowSize = false;
  bool resizableX = true, resizableY = true;
  virtual void OnResized(ZPoint oldSize, ZPoint newSize) { (void)oldSize, (void)newSize; }
  // A top-level window's screens changed under it (a new size or layout, panels).
  virtual void OnScreensChanged() {}
  // The window manager restored a maximised top-level window; the size it gives
  // back may come before or after.
  virtual void OnMaximizeEnded() {}
  // A top-level window's display is gone (a logout, the X server's end): no window
  // shows again and every message loop ends; what must be kept is kept now.
  virtual void OnDisplayLost() {}
  bool moveToScreenCenter = true;
  bool stateLoaded = false;
  bool keepMaximized = true;
  bool oversizeAllowed = false;

  virtual void ForgetPlacement();

  // Takes the control out of its parent into a top-level window of its own (owned by
  // the owner's window; titled with the caption when the title is empty) and puts it
  // back, in its old layout slot, with ReattachToParent. The caller keeps the record
  // (detach.cpp).
  static void DetachIntoWindow(ZDetachedControl& record, ZControl* control, ZControl* owner, const ZString& title);
  static void ReattachToParent(ZDetachedControl& record);

  // Definitions (gui/factory/control_attributes.cpp): reads the attributes every
  // control understands from its node, then builds the node's child elements. A
  // class with attributes of its own calls this first, so its children exist.
  virtual void ReadAttributes(ZDataItem& node);
  // Writes the control, its layouts and its subtree into node, for inspection.
  void WriteStructure(ZDataItem& node);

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
  // The size an auto-sized control takes from its minimal size after a measure.
  void FollowMinimalSize();
  friend struct ZDestroyMark;
  friend class ZNativeWindowSystemCore;
  ZControlPaintState paint_;
  int32_t HandleEvent(ZInputEvent& event);
  void UpdateInputState(ZInputEvent& event);
  void FireMouseEvents(ZInputEvent& event);
  void UpdateHover(ZPoint point, ZControl* child);
  void BeginHover();
  void SetCapturePathFromHere();
  bool RunInputEvent(const ZInputEvent& event);
  int32_t UnhandledTail(ZInputEvent& event, int32_t result);
  ZPoint CurrentSize() const { return placement.size; }
  bool InsideOuter(const ZInputEvent& event) const;
  void MoveFocus(bool forward);
  // Closes the window's traversal list into a ring.
  void BuildTraversalRing();
  bool FocusPathPassesThrough() const;
  void MoveFocusAwayFrom();
  void ResetInteractionState(bool clearWindowFocus = true);
  bool DeleteChildrenFrom(int32_t firstIndex);

  void FireDestroyEvent();
  bool isPlaceholder_ = false;
  bool destroyFired_ = false;
  ZString id_{"IDNotDefined"};
  ZString caption_;
  ZControl* parent_ = nullptr;
  ZControl* window_ = nullptr;
  std::vector<ZControl*> children_;
  ZControl* nextInOrder_ = nullptr;
  ZControl* previousInOrder_ = nullptr;
  // The ring follows the trees alone: a window's is built again only after some
  // control was added, removed, moved or had its ring links cleared.
  static std::atomic<uint64_t> treeChanges_;
  uint64_t ringBuiltAt_ = 0;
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

// Where a detached control came from; the window rectangle survives a reattach so
// that the next detach opens where the last window was.
struct ZDetachedControl {
  ZControl* control = nullptr;
  ZControl* parent = nullptr;
  ZLayout* layout = nullptr;
  int32_t layoutIndex = -1;
  int32_t controlType = 0;
  int32_t captionType = 0;
  bool wasClient = false;
  bool wasVisible = false;
  bool hasRect = false;
  ZRect lastRect;
  bool IsDetached() const { return control != nullptr; }
};

// Controls switched together (a dialog's inputs while it works); not owned.
struct ZControlList {
  std::vector<ZControl*> controls;
  void SetEnabled(bool enabled) {
    for (ZControl* c : controls) c->SetEnabled(enabled);
  }
};
