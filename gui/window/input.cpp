/*
 * Routes input records through the control tree and turns them into hover, capture, focus, cursor,
 * click and shortcut effects. DispatchEvent works level by level: a mouse record goes to the
 * captured child or else to the topmost child at the point, a key record follows focusedChild_.
 * Where a record is handled, HandleEvent runs UpdateInputState, OnEvent and FireMouseEvents in
 * that order. hoveredChild_ and captureChild_ link a parent to one child, so together they form
 * paths from the window downwards. Callbacks can delete controls, so dispatch code holds a
 * ZDestroyMark and tests it before touching members again.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/window/control.h"
#include "gui/window/control_help.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"
#include "gui/window/window_painter.h"

// May be empty: the users here test Get() for null and go without help then.
ZSlot<ZControlHelp> g_controlHelpSlot;

void ZControl::OnCaptionMouse(ZEventArgs32* args) {
  (void)args;
  if (ZControlHelp* h = g_controlHelpSlot.Get()) h->OnCaptionMouse(this);
}

namespace {

using kv::gui_internal::PainterOf;


// These range tests rely on the numeric order of the zinput constants. A mouse type numbered
// outside 0 to kMouseLeave would not be routed by position.
bool IsMouse(int32_t type) { return type >= 0 && type <= zinput::kMouseLeave; }
bool IsKeyboard(int32_t type) { return type >= zinput::kKeyDown && type <= zinput::kChar; }

// x takes the low 32 bits and y the high 32. The step through uint32_t stops a negative x from
// sign-extending over y: x = -1, y = 2 gives 0x00000002FFFFFFFF.
int64_t PackPoint(int32_t x, int32_t y) {
  return static_cast<int64_t>(static_cast<uint32_t>(x)) | (static_cast<int64_t>(y) << 32);
}

// Queues the event with the record's point packed into the arguments, so nothing refers to r once
// this returns.
void Post(ZEvent<ZEventArgs32>& event, ZControl* control, const ZInputEvent& r) {
  ZEventArgs32 args{nullptr, control, 0, PackPoint(r.x, r.y)};
  event.Post(&g_mainEventQueue, args);
}

// Null when there is no window system, no window, or no native window behind it. Callers take null
// as "nothing on screen" and use a fallback value or skip the call.
ZNativeWindowSystem* NativeFor(ZControl* window) {
  auto* ws = g_nativeWindowSystemSlot.Get();
  return ws && window && ws->HasNativeWindow(window) ? ws : nullptr;
}

// The control's rectangle in window coordinates, from its origin and size.
ZRect PlacedRect(const ZControl* c) {
  // Right and bottom are inclusive: origin 10 with size 5 covers 10 to 14.
  return {c->placement.origin.x, c->placement.origin.y, c->placement.origin.x + c->placement.size.x - 1,
          c->placement.origin.y + c->placement.size.y - 1};
}

// The circle is centred in the control and its diameter is the shorter side. For 40 x 20 the
// centre is (20, 10) and the radius 10, so (30, 10) is inside and (31, 10) is not.
bool InsideCircle(const ZControl* c, ZPoint local) {
  ZPoint s = c->EffectiveSize();
  int32_t w = s.x, h = s.y;
  double dx = local.x - w / 2, dy = local.y - h / 2;
  return std::sqrt(dx * dx + dy * dy) <= std::min(w, h) / 2;
}

// A nonzero answer makes DispatchEvent stop and return it. A control without a painter filters
// nothing.
int32_t Filter(ZControl* c, ZInputEvent& r) {
  auto* p = PainterOf(c);
  return p ? p->FilterInput(c, r) : 0;
}

void Repaint(ZControl* c) {
  if (!c->flags.passive) c->Invalidate();
}

void RepaintIfHighlighted(ZControl* c) {
  if (c->flags.hoverHighlight) Repaint(c);
}

}  // namespace

// Pushes the mark onto the control's own list, through which its marks can be found and flagged.
// The mark must not be copied or moved while it is linked, because the list holds its address.
ZDestroyMark::ZDestroyMark(ZControl* c) : control(c), next(c->marks_) { c->marks_ = this; }

ZDestroyMark::~ZDestroyMark() {
  // Once flagged, control points to freed memory, so it must not be followed to unlink.
  if (destroyed) return;
  // Walking the links rather than the nodes removes the head and an inner mark the same way, so
  // marks need not end in reverse order.
  for (ZDestroyMark** p = &control->marks_; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
}

namespace {

// The result of Post is what callers take as "the key was used". windowWide separates the pass on
// the way down (OnWindowMouse) from the one on the way back up (UnhandledTail).
bool PostShortcut(ZControl* c, const ZInputEvent& r, bool windowWide) {
  ZShortcutArgs arg;
  arg.control = c;
  arg.key = r.key;
  arg.modifiers = r.modifiers;
  arg.windowWide = windowWide;
  return c->shortcutEvent.Post(&g_mainEventQueue, arg);
}

}  // namespace

// p is in window coordinates, while visibleRect is relative to the control's origin and has
// inclusive edges. With enabledOnly, a disabled control or one that takes no input lets the point
// through to what lies below it.
bool ZControl::HitTest(bool enabledOnly, ZPoint p) const {
  if (!visible_ || flags.mouseTransparent) return false;
  if (enabledOnly && (!IsEnabledInTree() || !flags.takesInput)) return false;
  ZPoint local{p.x - placement.origin.x, p.y - placement.origin.y};
  const ZRect& v = placement.visibleRect;
  if (local.x < v.left || local.x > v.right || local.y < v.top || local.y > v.bottom) return false;
  return !flags.roundHitArea || InsideCircle(this, local);
}

ZControl* ZControl::ChildAt(ZPoint p, bool enabledOnly) {
  // Later children lie on top, so the search runs from the back of the list.
  for (size_t i = children_.size(); i-- > 0;) {
    ZControl* k = children_[i];
    if (!k->HitTest(enabledOnly, p)) continue;
    // A see-through candidate hands the point to a smaller sibling wholly inside it.
    size_t below = i;
    // Each replacement is asked in turn whether it is see-through as well. below only ever
    // decreases, so the loop ends, and if no sibling fits, the see-through control itself is the
    // answer.
    while (k->QueryOverride({p.x - k->placement.origin.x, p.y - k->placement.origin.y})) {
      ZRect outer = PlacedRect(k);
      ZControl* found = nullptr;
      while (below-- > 0) {
        ZControl* s = children_[below];
        ZRect r = PlacedRect(s);
        bool inside = r.left >= outer.left && r.top >= outer.top && r.right <= outer.right &&
                      r.bottom <= outer.bottom && !(r == outer);
        // A sibling sharing the left, top and right edges is not taken, even though it lies
        // inside. With an outer rectangle of 0,0,99,99, one at 0,0,99,19 is skipped while one at
        // 10,0,50,19 qualifies.
        bool sameTopEdge = r.left == outer.left && r.top == outer.top && r.right == outer.right;
        if (inside && !sameTopEdge && s->HitTest(enabledOnly, p)) {
          found = s;
          break;
        }
      }
      if (!found) break;
      k = found;
    }
    return k;
  }
  return nullptr;
}

// Origins are all in window coordinates, so p goes down the levels unchanged. Returns this control
// when no child is hit.
ZControl* ZControl::DeepestChildAt(ZPoint p, bool enabledOnly) {
  ZControl* c = this;
  while (ZControl* k = c->ChildAt(p, enabledOnly)) c = k;
  return c;
}

namespace {

// An enter or leave record at the current mouse position, addressed to the window.
ZInputEvent HoverRecord(ZControl* c, int32_t type) {
  ZInputEvent r;
  r.control = c->Window();
  r.type = type;
  if (auto* ws = NativeFor(c->Window())) {
    ZPoint p = ws->GetCursorWindowPosition(c->Window());
    r.x = p.x;
    r.y = p.y;
    r.modifiers = ws->GetKeyModifiers();
  }
  return r;
}

}  // namespace

void ZControl::BeginHover() {
  // Set before the record goes out, so an UpdateHover reached from a receiver does not begin the
  // hover a second time.
  hovered = true;
  if (parent_) parent_->hoveredChild_ = this;
  ZInputEvent r = HoverRecord(this, zinput::kMouseEnter);
  ZDestroyMark mark(this);
  DispatchEvent(r);
  if (mark.destroyed) return;
  if (IsWindow())
    if (auto* ws = NativeFor(this)) ws->TrackMouseLeave(this, true);
}

void ZControl::EndHover() {
  if (IsWindow())
    if (auto* ws = NativeFor(this)) ws->TrackMouseLeave(this, false);
  // The inner hover ends first, so leave records go out from the deepest control outwards.
  if (hoveredChild_) hoveredChild_->EndHover();
  hoveredChild_ = nullptr;
  hovered = false;
  // Cleared before the dispatch below, which would otherwise send this control's leave record down
  // to the captured child.
  captureChild_ = nullptr;
  if (parent_ && parent_->hoveredChild_ == this) parent_->hoveredChild_ = nullptr;
  ZInputEvent r = HoverRecord(this, zinput::kMouseLeave);
  DispatchEvent(r);
}

void ZControl::OnCaptureLost() {
  ZDestroyMark mark(this);
  // The deepest control on the capture path is told first. Each level then clears its own links,
  // and the mark catches a receiver further down that deletes this control.
  if (captureChild_) captureChild_->OnCaptureLost();
  if (mark.destroyed) return;
  hovered = false;
  captureChild_ = nullptr;
  // Drops the rest of the hover chain without sending leave records for it; only this control gets
  // one below.
  for (ZControl* c = this; c;) {
    ZControl* next = c->hoveredChild_;
    c->hoveredChild_ = nullptr;
    c->hovered = false;
    c = next;
  }
  // With the flags down, a button release that still arrives is not handled as the end of a press,
  // so it posts no click.
  leftPressed = middlePressed = rightPressed = false;
  ZInputEvent r = HoverRecord(this, zinput::kMouseLeave);
  DispatchEvent(r);
  if (mark.destroyed) return;
  // The pointer may still be over a child, so the hover is set up anew from the position in the
  // leave record.
  UpdateHover({r.x, r.y}, ChildAt({r.x, r.y}, true));
}

// Mouse coordinates are shifted in place by the difference of the two origins and window
// positions, so the caller's record stays changed afterwards. Other records pass on as they are.
int32_t ZControl::ForwardEvent(ZControl* target, ZInputEvent& r) {
  if (IsMouse(r.type)) {
    r.x += placement.origin.x + window_->placement.position.x - target->placement.origin.x -
           target->window_->placement.position.x;
    r.y += placement.origin.y + window_->placement.position.y - target->placement.origin.y -
           target->window_->placement.position.y;
  }
  return target->DispatchEvent(r);
}

uint8_t ZControl::GetKeyModifiers() const {
  auto* ws = NativeFor(window_);
  return ws ? ws->GetKeyModifiers() : 0;
}

ZPoint ZControl::GetMouseScreenPosition() const {
  auto* ws = NativeFor(window_);
  return ws ? ws->GetCursorScreenPosition() : ZPoint{0, 0};
}

ZPoint ZControl::GetMousePosition() const {
  auto* ws = NativeFor(window_);
  if (!ws) return {0, 0};
  ZPoint p = ws->GetCursorWindowPosition(window_);
  return {p.x - placement.origin.x, p.y - placement.origin.y};
}

// The window's screen position comes from reading the cursor in both systems. A cursor at (500,
// 300) on screen and (20, 30) in the window puts the window at (480, 270); an origin of (10, 5)
// then gives (490, 275). Without a native window the result is relative to the window.
ZPoint ZControl::GetScreenPosition() const {
  auto* ws = NativeFor(window_);
  if (!ws) return placement.origin;
  ZPoint screen = ws->GetCursorScreenPosition(), inWindow = ws->GetCursorWindowPosition(window_);
  return {screen.x - inWindow.x + placement.origin.x, screen.y - inWindow.y + placement.origin.y};
}

// point is relative to this control. The pointer stays put in tablet mode, with noWarp, or without
// a native window. The return value is current in each case, so only *warped tells whether the
// pointer moved.
ZPoint ZControl::SetMousePosition(ZPoint point, ZPoint current, bool noWarp, bool* warped) {
  auto* ws = NativeFor(window_);
  bool moved = false;
  if (ws && !g_guiSettings.tabletMode && !noWarp)
    moved = ws->SetCursorWindowPosition(window_, {point.x + placement.origin.x, point.y + placement.origin.y});
  if (warped) *warped = moved;
  return current;
}

// Siblings earlier in the list lie lower, so this walks from the control towards the front and
// returns the nearest one hit. p is in window coordinates, as for HitTest.
ZControl* ZControl::FindSiblingBelowAt(ZPoint p, bool enabledOnly) {
  if (!parent_) return nullptr;
  const auto& siblings = parent_->children_;
  auto it = std::find(siblings.begin(), siblings.end(), this);
  while (it != siblings.begin()) {
    --it;
    if ((*it)->HitTest(enabledOnly, p)) return *it;
  }
  return nullptr;
}

int32_t ZControl::GetCursorAt(ZPoint p, ZCursorImage*& custom) {
  // A window's frame areas get their cursors from the frame code, which sets
  // frameHitArea while it drags.
  if (IsWindow()) return FrameCursorKind(frameHitArea ? frameHitArea : GetFrameHitArea(p));
  if (flags.handCursor) return 4;
  // A passive control shows its parent's cursor. p is moved to the parent's coordinates by way of
  // the window: local 5 with origin 30 under a parent at 20 becomes 15.
  if (flags.passive && parent_)
    return parent_->GetCursorAt({p.x + placement.origin.x - parent_->placement.origin.x,
                                 p.y + placement.origin.y - parent_->placement.origin.y},
                                custom);
  return 0;
}

// p is relative to this control. A running drag decides first, then the global override, then the
// controls under the point. In a window that is neither active nor covered by the activateOnHover
// case, kind stays 0.
void ZControl::UpdateCursor(ZPoint p) {
  ZControl* win = window_;
  auto* ws = NativeFor(win);
  if (!ws) return;
  int32_t kind = 0;
  ZCursorImage* custom = nullptr;
  if (ZControl* source = g_guiGlobals.dragSource) {
    kind = DragOver(source, g_guiGlobals.dragText, p) ? 14 : 15;
  } else if (g_guiGlobals.cursorOverride != -1) {
    kind = g_guiGlobals.cursorOverride;
  } else if (win->isActive || (!g_guiSettings.enablePluginKeyboardInput && win->flags.activateOnHover)) {
    ZPoint windowPoint{p.x + placement.origin.x, p.y + placement.origin.y};
    kind = 0;
    for (ZControl* c = this; c;) {
      int32_t k = c->GetCursorAt(
          {windowPoint.x - c->placement.origin.x, windowPoint.y - c->placement.origin.y}, custom);
      // A kind of -1 without a custom image means no opinion, and the next sibling below at the
      // same point is asked. If none has one, kind stays 0.
      if (k != -1 || custom) {
        kind = k == -1 ? 0 : k;
        break;
      }
      c = c->FindSiblingBelowAt(windowPoint, true);
    }
  }
  // The painter may supply an image for the chosen kind, but does not replace one that a control
  // has given.
  if (!custom)
    if (auto* painter = PainterOf(this)) custom = painter->GetCursor(kind, this, GetPaintState());
  ws->SetCursorShape(win, custom, kind);
}

// Works out the cursor again from the current pointer position, for changes that come without a
// mouse move, such as a key or the window becoming active.
void ZControl::RefreshCursor() {
  auto* ws = NativeFor(window_);
  ZPoint inWindow = ws ? ws->GetCursorWindowPosition(window_) : ZPoint{0, 0};
  ZPoint local{inWindow.x - placement.origin.x, inWindow.y - placement.origin.y};
  const ZRect& v = placement.visibleRect;
  bool inside = local.x >= v.left && local.x <= v.right && local.y >= v.top && local.y <= v.bottom &&
                (!flags.roundHitArea || InsideCircle(this, local));
  if (inside) {
    ZControl* deepest = DeepestChildAt(inWindow, true);
    deepest->UpdateCursor(
        {inWindow.x - deepest->placement.origin.x, inWindow.y - deepest->placement.origin.y});
  } else if (frameHitArea && ws) {
    ws->SetCursorShape(window_, nullptr, FrameCursorKind(frameHitArea));
  }
}

// Passes the question up the parents. If the root is reached the answer is 0, which UpdateCursor
// shows as kind 15 instead of 14.
int32_t ZControl::DragOver(ZControl* source, const ZString& text, ZPoint p) {
  return parent_ ? parent_->DragOver(source, text, p) : 0;
}

int32_t ZControl::Drop(ZControl* source, const ZString& text, ZPoint p) {
  return parent_ ? parent_->Drop(source, text, p) : 0;
}

void ZControl::UpdateHover(ZPoint p, ZControl* child) {
  // Hover is frozen while a child of this control has the capture, while this control is itself
  // the captured one, or during a frame drag. Otherwise controls passed over in a drag would light
  // up.
  if (captureChild_ || frameDragging || (parent_ && parent_->captureChild_ == this)) return;
  if (child != hoveredChild_) {
    if (hoveredChild_) hoveredChild_->EndHover();
    // Stored after EndHover, which clears the parent's link. The new child is only noted here: its
    // own hover begins when the record is dispatched to it and its UpdateHover finds hovered
    // false.
    hoveredChild_ = child;
  }
  (void)p;
  if (!hovered) BeginHover();
}

// Marks the path from the window to below, so that DispatchEvent can follow it from the top. For a
// button B in a panel P in a window W, P gets captureChild_ = B and W gets P. The hover links are
// brought onto the same path, ending the hover of whatever else was under the pointer. The walk
// stops at the window, as capture belongs to one window.
void ZControl::SetMouseCapture(ZControl* below) {
  ZControl* k = this;
  ZControl* b = below;
  while (k) {
    k->captureChild_ = b;
    if (k->hoveredChild_ != b) {
      if (k->hoveredChild_) k->hoveredChild_->EndHover();
      k->hoveredChild_ = b;
    }
    if (k->IsWindow()) break;
    b = k;
    k = k->parent_;
  }
  if (auto* ws = NativeFor(window_)) ws->SetCapture(window_);
}

void ZControl::SetCapturePathFromHere() {
  // Null here marks this control as the end of the path, where the record is handled.
  captureChild_ = nullptr;
  if (parent_ && !IsWindow()) parent_->SetMouseCapture(this);
  else if (auto* ws = NativeFor(window_)) ws->SetCapture(window_);
}

// Takes the record in window coordinates and tests it against outerRect, whose edges are
// inclusive. It decides whether a release or double click counts as on the control.
bool ZControl::InsideOuter(const ZInputEvent& r) const {
  int32_t x = r.x - placement.origin.x, y = r.y - placement.origin.y;
  return x >= placement.outerRect.left && x <= placement.outerRect.right && y >= placement.outerRect.top &&
         y <= placement.outerRect.bottom;
}

// Runs before OnEvent, so a handler already sees the new pressed flags, focus and capture.
void ZControl::UpdateInputState(ZInputEvent& r) {
  switch (r.type) {
    case zinput::kLeftDown:
      // Only contact 0 moves the focus and takes the capture; further contacts just set the
      // pressed flag.
      if (r.contact == 0) SetFocus();
      if (flags.handCursor && InsideOuter(r)) Post(pressEvent, this, r);
      if (r.contact == 0 && !flags.noMouseCapture) SetCapturePathFromHere();
      leftPressed = true;
      break;
    case zinput::kRightDown:
    case zinput::kMiddleDown:
      SetFocus();
      SetCapturePathFromHere();
      (r.type == zinput::kRightDown ? rightPressed : middlePressed) = true;
      break;
    case zinput::kLeftDoubleClick:
      if (r.contact == 0) SetCapturePathFromHere();
      // The second press of a double click has to set the flag as well, or the release after it
      // would be ignored.
      leftPressed = true;
      break;
    case zinput::kRightDoubleClick:
    case zinput::kMiddleDoubleClick:
      SetCapturePathFromHere();
      (r.type == zinput::kRightDoubleClick ? rightPressed : middlePressed) = true;
      break;
    case zinput::kMouseEnter:
      Repaint(this);
      break;
    case zinput::kFocusIn:
    case zinput::kFocusOut:
      Repaint(this);
      return;
    case zinput::kWindowFocus:
      if (r.focusGained) {
        // Set before RefreshCursor, because UpdateCursor asks the controls for a cursor mainly
        // when the window is active.
        window_->isActive = true;
        RefreshCursor();
      } else {
        if (ZControl* holder = window_->focusedControl_) {
          ZInputEvent out;
          out.control = this;
          out.type = zinput::kFocusOut;
          holder->OnEvent(out);
        }
        // Cleared only after the focused control has had its kFocusOut, so that handler still
        // finds the window active.
        window_->isActive = false;
      }
      Invalidate();
      return;
    default:
      return;
  }
  RepaintIfHighlighted(this);
}

void ZControl::FireMouseEvents(ZInputEvent& r) {
  // Ends the press: the capture path above is cleared and the native capture released wherever the
  // pointer is, but the click is posted only if the release is inside. Pressing a button, dragging
  // off it and letting go therefore clicks nothing.
  auto release = [&](bool& pressed, ZEvent<ZEventArgs32>& click) {
    pressed = false;
    for (ZControl* c = parent_; c; c = c->parent_) c->captureChild_ = nullptr;
    captureChild_ = nullptr;
    if (auto* ws = NativeFor(window_)) ws->ReleaseCapture(window_);
    RepaintIfHighlighted(this);
    if (InsideOuter(r)) Post(click, this, r);
  };
  switch (r.type) {
    case zinput::kLeftUp: release(leftPressed, clickEvent); break;
    case zinput::kRightUp: release(rightPressed, rightClickEvent); break;
    case zinput::kMiddleUp: release(middlePressed, middleClickEvent); break;
    case zinput::kLeftDoubleClick: if (InsideOuter(r)) Post(doubleClickEvent, this, r); break;
    case zinput::kRightDoubleClick: if (InsideOuter(r)) Post(rightDoubleClickEvent, this, r); break;
    case zinput::kMiddleDoubleClick: if (InsideOuter(r)) Post(middleDoubleClickEvent, this, r); break;
    case zinput::kMouseLeave:
      leftPressed = middlePressed = rightPressed = false;
      RepaintIfHighlighted(this);
      break;
    default: break;
  }
}

// A deleted control always gives a nonzero result, so callers stop passing on the record instead
// of using the control.
int32_t ZControl::HandleEvent(ZInputEvent& r) {
  ZDestroyMark mark(this);
  UpdateInputState(r);
  if (mark.destroyed) return 1;
  int32_t result = OnEvent(r);
  if (mark.destroyed) return result ? result : 1;
  FireMouseEvents(r);
  return result;
}

// The window is kept in a local with a mark of its own, since HandleEvent may delete this control.
// Only an unused record of a single contact is offered to the window.
int32_t ZControl::HandleTouchEvent(ZInputEvent& r, bool single) {
  ZControl* win = window_;
  ZDestroyMark winMark(win);
  int32_t result = HandleEvent(r);
  if (result || !single || winMark.destroyed) return result;
  return win->DispatchEvent(r);
}

// True when a receiver consumed the record (or deleted the control).
bool ZControl::RunInputEvent(const ZInputEvent& r) {
  ZInputEvent copy = r;
  // Receivers get the address of a local copy, which is why the event must run at once and not be
  // queued. They consume the record by setting the copy's type to -1; other changes to it do not
  // reach the dispatch.
  ZEventArgs32 args{nullptr, this, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&copy))};
  inputEvent.ExecuteImmediately(&args);
  return copy.type == -1;
}

// Mouse records keep window coordinates at all levels. Nonzero means used, or that this control is
// gone; zero lets the caller go on with the record.
int32_t ZControl::DispatchEvent(ZInputEvent& r) {
  ZDestroyMark mark(this);
  int32_t result = 0;
  if (IsMouse(r.type)) {
    ZPoint p{r.x, r.y};
    ZControl* target = ChildAt(p, true);
    bool usable = target && target->IsEnabledInTree() && target->flags.takesInput;
    if (r.type <= zinput::kMouseWheel && r.contact <= 0) UpdateHover(p, target);
    // The enter record may have run a receiver that deleted this control.
    if (mark.destroyed) return 1;
    if (int32_t filtered = Filter(this, r)) return filtered;
    if (mark.destroyed) return 1;
    // inputEvent receivers see a left release after the normal handling, further down, and the
    // other mouse records before it.
    if (r.type != zinput::kLeftUp) {
      if (RunInputEvent(r)) return 1;
      if (mark.destroyed) return 1;
    }
    if (OnWindowMouse(target, r) != 0) {
      result = 0;
    } else if (captureChild_) {
      result = captureChild_->DispatchEvent(r);
    } else {
      // True at the end of the capture path. The children are then not offered the record, so a
      // captured control keeps getting moves that pass over its own children.
      bool isCaptured = parent_ && parent_->captureChild_ == this && !captureChild_;
      bool tried = false;
      if (usable && target->IsShowing() && !isCaptured) {
        result = target->DispatchEvent(r);
        tried = result == 0;
      }
      if (mark.destroyed) return 1;
      if (result == 0) {
        bool handle = true;
        if (r.type == zinput::kLeftUp) {
          // A release counts only where the press was, so one that began elsewhere is not handled
          // here. During a drag it ends the drag instead of making a click.
          handle = g_guiGlobals.dragSource == nullptr && leftPressed;
          if (g_guiGlobals.dragSource) {
            FinishDragDrop(this, r);
            if (mark.destroyed) return 1;
          }
        }
        if (r.type == zinput::kRightUp) handle = rightPressed;
        if (r.type == zinput::kMiddleUp) handle = middlePressed;
        if (r.type == zinput::kMouseMove && g_guiGlobals.dragSource) {
          DragOver(g_guiGlobals.dragSource, g_guiGlobals.dragText,
                   {r.x - placement.origin.x, r.y - placement.origin.y});
          if (mark.destroyed) return 1;
        }
        if (handle && !flags.mouseTransparent) result = HandleEvent(r);
        if (mark.destroyed) return 1;
        // A child that was offered the record has already had its turn to set the cursor; doing it
        // here too would replace the child's cursor with this control's.
        if (!tried && !flags.mouseTransparent)
          UpdateCursor({r.x - placement.origin.x, r.y - placement.origin.y});
      }
    }
    if (mark.destroyed) return 1;
    if (r.type == zinput::kLeftUp) {
      if (RunInputEvent(r)) return 1;
      if (mark.destroyed) return 1;
    }
    if (result) return result;
    return UnhandledTail(r, 0);
  }
  if (IsKeyboard(r.type)) {
    if (IsWindow() && paintHelper && paintHelper->OnEvent(this, r)) return 1;
    if (mark.destroyed) return 1;
    if (int32_t filtered = Filter(this, r)) return filtered;
    if (mark.destroyed) return 1;
    result = OnWindowMouse(focusedChild_, r);
    if (mark.destroyed) return 1;
    if (result) return result;
    // The key goes down to the end of the focus path, and only that control runs HandleEvent.
    // Those above it get OnWindowMouse on the way down and, if the key comes back unused,
    // UnhandledTail on the way up.
    if (window_->focusedControl_ && focusedChild_)
      result = focusedChild_->DispatchEvent(r);
    else
      result = HandleEvent(r);
    if (mark.destroyed) return 1;
    if (result) return result;
    return UnhandledTail(r, 0);
  }
  if (int32_t filtered = Filter(this, r)) return filtered;
  if (mark.destroyed) return 1;
  result = HandleEvent(r);
  if (mark.destroyed) return 1;
  if (result) return result;
  return UnhandledTail(r, 0);
}

// Runs at each level as an unused record climbs back, so the innermost control's shortcuts are
// tried before its parents'. Dialog buttons and the frame come last, at the window.
int32_t ZControl::UnhandledTail(ZInputEvent& r, int32_t result) {
  if (r.type == zinput::kKeyDown) result = PostShortcut(this, r, false) ? 1 : 0;
  if (r.type == zinput::kKeyUp && shortcutEvent.MatchesRelease(r.key, r.modifiers, false)) result = 1;
  if (IsWindow() && result == 0 && (r.type == zinput::kKeyDown || r.type == zinput::kKeyUp) &&
      !dialogButtons.empty()) {
    ZDestroyMark mark(this);
    // A button's handler may change the list, so the loop runs over a copy and offers the key only
    // to buttons still in the real list. That test must come before b is used, as a removed button
    // may be deleted.
    std::vector<ZControl*> offered = dialogButtons;
    for (ZControl* b : offered) {
      if (std::find(dialogButtons.begin(), dialogButtons.end(), b) == dialogButtons.end()) continue;
      if (!b->IsEnabledInTree() || !b->IsVisibleInTree(false)) continue;
      result = b->OnFrameMouse(r);
      if (mark.destroyed) return 1;
      if (result) break;
    }
  }
  if (IsWindow() && result == 0) result = OnFrameMouse(r);
  if (IsWindow() && help.helpKeys && r.type == zinput::kKeyDown &&
      (r.key == zkey::kF1 || (r.key == zkey::kH && (r.modifiers & zinput::kCtrl)))) {
    // Without the enabled test: a disabled control's help is shown too.
    ZControl* under = DeepestChildAt({r.x, r.y}, false);
    if (auto* h = g_controlHelpSlot.Get()) h->ShowControlHelp(under);
  }
  if (flags.passThroughInput) return result;
  // Right and middle presses stop here, so they do not climb to the parents. A left press goes on
  // up to the window's OnFrameMouse unless moveByCaptionOnly is set.
  if (r.type == zinput::kRightDown || r.type == zinput::kMiddleDown) return 1;
  if (r.type == zinput::kLeftDown && window_->flags.moveByCaptionOnly) return 1;
  return result;
}

// Called at each level before the record goes to a child, so window-wide shortcuts come ahead of
// the focused control. A nonzero result keeps the record from the children.
int32_t ZControl::OnWindowMouse(ZControl* child, ZInputEvent& r) {
  (void)child;
  switch (r.type) {
    case zinput::kLeftDown:
    case zinput::kRightDown:
    case zinput::kMiddleDown:
      // A new press drops a drag left over from before.
      g_guiGlobals.dragSource = nullptr;
      return 0;
    case zinput::kKeyDown:
      RefreshCursor();
      return PostShortcut(this, r, true) ? 1 : 0;
    case zinput::kKeyUp:
      RefreshCursor();
      return shortcutEvent.MatchesRelease(r.key, r.modifiers, true) ? 1 : 0;
    case zinput::kLeftUp:
      if (IsWindow() && EndFrameDrag({r.x, r.y}, false)) {
        // The qualified call runs the base handling only, without a derived class's OnEvent.
        ZControl::OnEvent(r);
        return 1;
      }
      return 0;
    case zinput::kMouseMove:
      if (!IsWindow()) return 0;
      // A move with no button held while a drag runs: the release was lost.
      if ((frameMoving || frameHitArea) && r.contact <= 0 &&
          !(r.modifiers & (zinput::kLeftButton | zinput::kRightButton))) {
        EndFrameDrag({r.x, r.y}, true);
        ZControl::OnEvent(r);
        return 1;
      }
      if (FrameDragMove({r.x, r.y})) {
        ZControl::OnEvent(r);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

namespace {

// The first visible tab set in a control's tree.
ZControl* PagesBelow(ZControl* c) {
  // A hidden control ends the search of its whole branch, so tab sets on hidden pages are not
  // found.
  if (!c->IsVisibleInTree(false)) return nullptr;
  if (c->IsControlType(ZControlType::kTabSet)) return c;
  for (ZControl* child : c->Children())
    if (ZControl* found = PagesBelow(child)) return found;
  return nullptr;
}

// Searches the control's own tree first, then each parent's up to the window, so a tab set inside
// or around the control wins over one elsewhere in the window.
ZControl* NearestPages(ZControl* c) {
  for (; c != nullptr; c = c->IsWindow() ? nullptr : c->Parent())
    if (ZControl* found = PagesBelow(c)) return found;
  return nullptr;
}

}  // namespace

// False means there was no visible tab set or it did not step; OnEvent then treats the key as an
// ordinary one.
bool ZControl::SwitchPages(bool forward) {
  ZControl* pages = NearestPages(this);
  if (pages == nullptr || !pages->StepPage(forward)) return false;
  // A focus left on the page now hidden goes to the tabs.
  ZControl* focused = window_->FocusedControl();
  if ((focused == nullptr || !focused->IsVisibleInTree(false)) && pages->CanTakeFocus()) pages->SetFocus();
  return true;
}

int32_t ZControl::OnEvent(ZInputEvent& r) {
  // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp switch the tabs, as on
  // desktop notebooks, wherever the focus is in the window.
  if (r.type == zinput::kKeyDown && (r.modifiers & zinput::kCtrl) &&
      (r.key == zkey::kTab || r.key == zkey::kPageDown || r.key == zkey::kPageUp)) {
    const bool forward = r.key == zkey::kPageDown || (r.key == zkey::kTab && !(r.modifiers & zinput::kShift));
    // If no page was switched, Ctrl+Tab falls through to the Tab case below and moves the focus.
    if (SwitchPages(forward)) return 1;
  }
  if (r.type == zinput::kKeyDown) {
    switch (r.key) {
      case zkey::kTab:
        (r.modifiers & zinput::kShift) ? MoveFocus(false) : MoveFocus(true);
        return 1;
      case zkey::kLeft:
      case zkey::kUp:
        MoveFocus(false);
        return 1;
      case zkey::kRight:
      case zkey::kDown:
        MoveFocus(true);
        return 1;
      case zkey::kEscape:
        if (ZControl* source = g_guiGlobals.dragSource) {
          // Esc cancels a drag before it may close the window.
          g_guiGlobals.dragSource = nullptr;
          source->DragEnded(this, g_guiGlobals.dragText, {0, 0}, false);
          return 1;
        }
        if (!window_->flags.closeOnEscape) return 0;
        // The key counts as used even when QueryClose refuses, so Esc does not travel on.
        if (window_->QueryClose()) window_->Close();
        return 1;
      default:
        return 0;
    }
  }
  if (r.type == zinput::kRightUp) {
    // A control with its own right-click receivers keeps the click for them; the help menu opens
    // only where help text exists and nobody listens.
    if (IsWindow() || help.text.IsEmpty() || rightClickEvent.ConnectionCount() > 0) return 0;
    if (auto* h = g_controlHelpSlot.Get()) h->ShowContextHelpMenu(this);
    return 1;
  }
  if (r.type == zinput::kWindowFocus) {
    // An open owned window prevents the closing, since the focus may have gone to it.
    if (!r.focusGained && IsWindow() && isOpen && flags.closeOnFocusLoss && !FindOpenOwnedWindow())
      EndModal(2);
    ZDestroyMark mark(this);
    // The change reaches the whole tree, as each child's OnEvent passes it on to its own children.
    // The size is read anew on each pass because a handler may delete its control.
    for (size_t i = 0; i < children_.size(); ++i) {
      ZControl* child = children_[i];
      ZDestroyMark childMark(child);
      child->OnEvent(r);
      if (mark.destroyed) return 0;
      // At i = 0 this wraps around, which is well defined for size_t, and the loop's ++i brings it
      // back to 0.
      if (childMark.destroyed) --i;  // the list moved up behind it
    }
    return 0;
  }
  if (r.type == zinput::kKeyUp) {
    switch (r.key) {
      // Releases of the keys that move the focus are used up like their presses, so they do not
      // reach the parents or the dialog buttons.
      case zkey::kTab: case zkey::kLeft: case zkey::kUp: case zkey::kRight: case zkey::kDown: return 1;
      case zkey::kEscape:
        return window_->flags.closeOnEscape ? 1 : 0;
      default: return 0;
    }
  }
  return 0;
}
