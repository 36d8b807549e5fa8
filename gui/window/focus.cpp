/*
 * Keeps one focus holder per window, moves it along a ring of the window's controls, and decides
 * which window input goes to. The holder is stored twice, as the window's focusedControl_ and as a
 * chain of focusedChild_ links leading down to it, and SetFocus writes both before it sends any
 * record. Hiding and disabling first change the control's state and then call MoveFocusAwayFrom,
 * so the search for a new holder already refuses the affected branch. Records can run handlers
 * that delete controls, which is why destroy marks surround several dispatches. The last part
 * follows owned windows to the innermost open one, which takes input and activation ahead of its
 * owners.
 */
#include <vector>

#include "gui/window/control.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window.h"
#include "gui/window/window_painter.h"

bool ZControl::IsShownInTree() const {
  for (const ZControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

bool ZControl::IsEnabledInTree() const {
  for (const ZControl* c = this; c; c = c->parent_) {
    if (!c->enabled_) return false;
    const ZControl* q = c->parent_;
    // A parent with enabledSubControls off stays enabled itself but disables its children, except
    // those flagged passThroughInput or keepsEnabled. The test repeats at each level, so an exempt
    // child can still be disabled by a higher ancestor.
    if (q && !c->flags.passThroughInput && !q->flags.enabledSubControls && !c->flags.keepsEnabled)
      return false;
  }
  return true;
}

bool ZControl::CanTakeFocus() const {
  if (!flags.tabStop || !flags.takesInput || !IsEnabledInTree()) return false;
  ZPoint s = EffectiveSize();
  // A collapsed ancestor shows its caption only: what lies inside it is hidden, what
  // lies over its caption band (its caption's buttons) is not.
  bool insideCollapsed = false;
  // The walk starts at the parent, so a collapsed control can itself take the focus. child trails
  // c by one step and is the branch of c that leads here; its overlay flag decides whether c's
  // collapse hides this control.
  for (const ZControl *child = this, *c = parent_; c && !insideCollapsed; child = c, c = c->parent_)
    insideCollapsed = c->IsCollapsed() && !child->flags.overlayControl;
  if (s.x > 0 && s.y > 0 && IsShownInTree() && !insideCollapsed) return true;
  // Without a size or while hidden, a window not on the screen yet may still take
  // the focus in advance.
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !ws->HasNativeWindow(window_)) return true;
  return !ws->IsNativeWindowVisible(window_);
}

void ZControl::SetFocus() {
  ZControl* win = window_;
  if (!win || win->isPlaceholder_) return;
  // Comes before the check for the present holder, so focusing a window that already has the focus
  // still activates it.
  if (IsWindow()) ActivateWindow();
  if (win->focusedControl_ == this || !CanTakeFocus()) return;
  ZControl* old = win->focusedControl_;
  win->focusedControl_ = this;
  // Cuts the path below the new holder. Links left in the old branch do no harm, because readers
  // start at the window and follow the chain rewritten on the next line.
  focusedChild_ = nullptr;
  for (ZControl* c = this; c->parent_; c = c->parent_) c->parent_->focusedChild_ = c;
  if (old) {
    ZDestroyMark mark(this);
    ZInputEvent out;
    out.control = old;
    out.type = zinput::kFocusOut;
    old->DispatchEvent(out);
    if (mark.destroyed) return;
  }
  ZInputEvent in;
  in.control = this;
  in.type = zinput::kFocusIn;
  DispatchEvent(in);
}

// Rebuilds the ring when the tree's change counter has moved since the last build; a null
// previousInOrder_ means there is no ring yet.
void ZControl::BuildTraversalRing() {
  const uint64_t changes = treeChanges_.load(std::memory_order_relaxed);
  if (window_->ringBuiltAt_ == changes && window_->previousInOrder_ != nullptr) return;
  ZControl* last = window_->BuildTraversalList(nullptr);
  window_->previousInOrder_ = last;
  // Joins the last control to the window, so that walks in both directions come round to where
  // they began.
  last->nextInOrder_ = window_;
  window_->ringBuiltAt_ = changes;
}

void ZControl::MoveFocus(bool forward) {
  BuildTraversalRing();
  // Goes round once at most. If nobody else accepts, the loop ends back at this control, which
  // then asks for the focus itself.
  for (ZControl* c = forward ? nextInOrder_ : previousInOrder_; c != this;
       c = forward ? c->nextInOrder_ : c->previousInOrder_) {
    if (c->CanTakeFocus()) {
      ZDestroyMark mark(c);
      c->SetFocus();
      for (ZControl* a = c->parent_; a && !mark.destroyed; a = a->parent_) a->RevealFocused(c);
      return;
    }
  }
  SetFocus();
}

// Whether the window's focus path (window, focusedChild, ...) runs through this
// control.
bool ZControl::FocusPathPassesThrough() const {
  if (!window_ || !window_->focusedControl_) return false;
  for (const ZControl* c = window_; c; c = c->focusedChild_)
    if (c == this) return true;
  return false;
}

void ZControl::MoveFocusAwayFrom() {
  // The search starts from this control, not from the holder. In the order window, a, b, c with b
  // inside a, hiding a while b holds the focus refuses b and settles on c.
  if (FocusPathPassesThrough()) MoveFocus(true);
}

// Returns whether the control's own flag changed. Hiding works regardless of showable; showing
// needs it.
bool ZControl::SetVisible(bool visible) {
  CheckGuiThread("SetVisible");
  if (visible_ == visible || (visible && !showable)) return false;
  // Has to be read before the flag changes, since afterwards a control that was on screen could
  // not be told from one that was not.
  bool wasShowing = IsShowing();
  visible_ = visible;
  if (parent_) parent_->MeasureChanged();
  if (twin) twin->SetVisible(visible);
  if (wasShowing && !visible) HideNotify();
  if (!window_ || !window_->placement.laidOut) return true;
  if (!visible) MoveFocusAwayFrom();
  // While placement is held the flag and the focus are up to date, but the layout is left alone.
  if (window_->placement.placementHolds > 0) return true;
  if (IsWindow()) {
    Invalidate();
  } else if (parent_) {
    ZPoint ps = parent_->EffectiveSize();
    if (ps.x <= 0 || ps.y <= 0 || !parent_->IsShownInTree()) return true;
    // A managed control, or one deeper in the tree, just has its parent placed again; a plain
    // direct child of the window lays out the whole window.
    if (flags.managedByParent || !parent_->IsWindow()) {
      parent_->UpdatePlacementTree();
      parent_->Invalidate();
    } else {
      parent_->RelayoutWindow();
    }
  }
  return true;
}

void ZControl::HideNotify() {
  if (window_ && window_->windowPainter_) window_->windowPainter_->ReleaseResources(this);
  ZInputEvent hidden;
  hidden.control = this;
  hidden.type = zinput::kHidden;
  ZDestroyMark mark(this);
  DispatchEvent(hidden);
  if (mark.destroyed) return;
  // By index: a receiver may delete a child on the way.
  for (size_t i = 0; i < children_.size(); ++i) {
    ZControl* child = children_[i];
    if (!child->visible_) continue;
    ZDestroyMark childMark(child);
    child->HideNotify();
    if (mark.destroyed) return;
    // The next child has moved into this slot. At i = 0 the unsigned index wraps round and the
    // loop's ++i brings it back to 0.
    if (childMark.destroyed) --i;
  }
}

void ZControl::SetEnabled(bool enabled) {
  CheckGuiThread("SetEnabled");
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
  if (twin) twin->SetEnabled(enabled);
  if (!enabled) MoveFocusAwayFrom();
}

namespace {

// An open window without a size or hidden in its tree does not count, so it cannot hold input back
// from its owner.
bool QualifiesAsOpen(const ZControl* w) {
  ZPoint s = w->EffectiveSize();
  return w->isOpen && s.x > 0 && s.y > 0 && w->IsShownInTree();
}

// The window input goes to from `start`: its innermost open owned window, or null.
ZControl* InnermostOpenOwned(ZControl* start) {
  ZControl* m = nullptr;
  // Each window found is asked for its own open owned window: a main window owning dialog A, which
  // owns dialog B, gives B.
  for (ZControl* w = start ? start->FindOpenOwnedWindow() : nullptr; w && w != m; w = w->FindOpenOwnedWindow()) m = w;
  return m;
}

// The window itself when open, else its nearest open owner, else its topmost owner.
ZControl* OpenStart(ZControl* window) {
  ZControl* w = window;
  while (!w->isOpen && w->OwnerWindow()) w = w->OwnerWindow();
  return w;
}

}  // namespace

// Depth first, in list order. An owned window that does not qualify is still searched, as an open
// one may hang below it.
ZControl* ZControl::FindOpenOwnedWindow() {
  for (ZControl* w : window_->ownedWindows_) {
    if (QualifiesAsOpen(w)) return w;
    if (ZControl* inner = w->FindOpenOwnedWindow()) return inner;
  }
  return nullptr;
}

ZControl* ZControl::FindFocusTarget() {
  if (g_guiGlobals.exclusiveInputControl) return g_guiGlobals.exclusiveInputControl;
  return InnermostOpenOwned(OpenStart(window_));
}

bool ZControl::IsInputAllowed() {
  // The exclusive control is compared with this very control, not with its window, so a child of
  // it gets false.
  if (ZControl* x = g_guiGlobals.exclusiveInputControl) return x == this;
  ZControl* m = InnermostOpenOwned(OpenStart(window_));
  return m == nullptr || m == window_;
}

int32_t ZControl::SendWindowFocus(bool gained, ZControl* otherWindow) {
  ZInputEvent r;
  r.control = this;
  r.type = zinput::kWindowFocus;
  r.focusGained = gained ? 1 : 0;
  r.otherWindow = otherWindow;
  return DispatchEvent(r);
}

void ZControl::ActivateWindow() {
  auto* ws = g_nativeWindowSystemSlot.Get();
  ZControl* c = window_;
  if (!ws || !ws->HasNativeWindow(c)) return;
  if (ZControl* owner = c->ownerWindow_) {
    // The owner hears that it loses the focus, and to which window, before any native activation.
    owner->SendWindowFocus(false, c);
    owner->EndHover();
  }
  c->EndHover();
  if (ZControl* x = g_guiGlobals.exclusiveInputControl) {
    // When activation is passed to another window, this one gets no activated record and isActive
    // stays as it was.
    if (x != c) {
      ws->ActivateNativeWindow(x->window_);
      return;
    }
  } else if (ZControl* m = InnermostOpenOwned(OpenStart(c)); m && m != c) {
    // A modal dialog stays in front of the window that owns it.
    ws->ActivateNativeWindow(m);
    return;
  }
  ws->ActivateNativeWindow(c);
  ZInputEvent activated;
  activated.control = c;
  activated.type = zinput::kActivated;
  activated.focusGained = 1;
  c->OnEvent(activated);
  c->isActive = true;
}
