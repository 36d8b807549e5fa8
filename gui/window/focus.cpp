#include "gui/window/control.h"

bool ZControl::IsShownInTree() const {
  for (const ZControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

bool ZControl::IsEnabledInTree() const {
  for (const ZControl* c = this; c; c = c->parent_) {
    if (!c->enabled_) return false;
    const ZControl* q = c->parent_;
    if (q && !c->passThroughInput && !q->enabledSubControls && !c->keepsEnabled) return false;
  }
  return true;
}

bool ZControl::CanTakeFocus() const {
  if (!tabStop || !takesInput || !IsEnabledInTree()) return false;
  if (size.x > 0 && size.y > 0 && IsShownInTree()) return true;
  // Without a size or while hidden, a window not on the screen yet may still take
  // the focus in advance.
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !ws->HasNativeWindow(window_)) return true;
  return !ws->IsNativeWindowVisible(window_);
}

void ZControl::SetFocus() {
  ZControl* win = window_;
  if (!win || win->isPlaceholder_) return;
  if (win->focusedControl_ == this || !CanTakeFocus()) return;
  ZControl* old = win->focusedControl_;
  win->focusedControl_ = this;
  focusedChild_ = nullptr;
  for (ZControl* c = this; c->parent_; c = c->parent_) c->parent_->focusedChild_ = c;
  if (old) {
    ZInputEvent out;
    out.control = old;
    out.type = zinput::kFocusOut;
    old->DispatchEvent(out);
  }
  ZInputEvent in;
  in.control = this;
  in.type = zinput::kFocusIn;
  DispatchEvent(in);
}

void ZControl::BuildTraversalRing() {
  ZControl* last = window_->BuildTraversalList(nullptr);
  window_->previousInOrder_ = last;
  last->nextInOrder_ = window_;
}

void ZControl::MoveFocus(bool forward) {
  BuildTraversalRing();
  for (ZControl* c = forward ? nextInOrder_ : previousInOrder_; c != this;
       c = forward ? c->nextInOrder_ : c->previousInOrder_) {
    if (c->CanTakeFocus()) {
      c->SetFocus();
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
  if (FocusPathPassesThrough()) MoveFocus(true);
}

void ZControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Invalidate();
  if (!visible) MoveFocusAwayFrom();
}

void ZControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
  if (!enabled) MoveFocusAwayFrom();
}
