/*
 * Maintains the tree of controls and carries repaint requests from a control to its native window.
 * Attaching, reparenting and deleting keep the parent's child list in step, bump the shared
 * treeChanges_ counter and tell the parent that its measure changed. A repaint request is clipped,
 * offered to the window's painter, merged into one dirty rectangle per window under a common
 * mutex, and handed to the native window system by FlushRepaint. Focus, hover and tab-order links
 * are cleared after a change of the tree rather than patched, so they have to be built again
 * afterwards.
 */
#include "gui/window/control.h"

#include <algorithm>
#include <mutex>

#include "core/lock.h"
#include "gui/window/control_tree.h"
#include "gui/window/gui_globals.h"
#include "gui/window/layout.h"
#include "gui/window/native_window.h"
#include "gui/window/native_window_system.h"
#include "gui/window/rects_p.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/window_painter.h"

ZSlot<ZNativeWindowSystem> g_nativeWindowSystemSlot;

// One lock for the repaint state of all windows, created on first use. It is not recursive: code
// that holds it must not call InvalidateRect, InvalidateThroughPainter or FlushRepaint.
std::mutex& RepaintMutex() {
  static std::mutex lock;
  return lock;
}

using kv::gui_internal::Intersect;
using kv::gui_internal::Union;

namespace {

std::mutex& RepaintLock() { return RepaintMutex(); }

// Orders ids without regard to case, a prefix before the longer id: "Knob" sorts before "knob2",
// while "knob" and "KNOB" are equal. The index is sorted and searched by this order, so both sides
// must keep using it.
int32_t CompareIds(const ZString& a, const ZString& b) {
  int32_t n = std::min(a.Length(), b.Length());
  int32_t c = a.CompareRangeNoCase(0, b, 0, n);
  if (c != 0) return c;
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

// The low four bits choose one of the buckets 0 to 15. FindControlById ignores case, so it relies
// on ids that differ only in case landing in the same bucket.
uint32_t IdBucket(const ZString& id) { return kv::core_internal::KeyHash(id.Src()) & 15u; }

void Erase(std::vector<ZControl*>& v, ZControl* c) {
  auto it = std::find(v.begin(), v.end(), c);
  if (it != v.end()) v.erase(it);
}


}  // namespace

// Keeps the bucket sorted for the binary search. lower_bound places a duplicate id in front of its
// equals, so the control added last is the one FindControlById returns. An id must not change
// while its control is indexed.
void ZControlIdIndex::Add(ZControl* control) {
  auto& bucket = buckets[IdBucket(control->Id())];
  auto at = std::lower_bound(bucket.begin(), bucket.end(), control, [](ZControl* a, ZControl* b) {
    return CompareIds(a->Id(), b->Id()) < 0;
  });
  bucket.insert(at, control);
  ++count;
}

// Shared by all windows. The relaxed increments only count changes; they do not publish the
// changed tree to another thread.
std::atomic<uint64_t> ZControl::treeChanges_{1};

ZControl::ZControl(PlaceholderTag) : isPlaceholder_(true) {}

ZControl::ZControl(ZControl* parent, const ZString& id) {
  if (!id.IsEmpty()) id_ = id;
  // A placeholder parent is not linked: the new control becomes a window of its own and takes only
  // colorize_ from it.
  if (parent == nullptr || parent->isPlaceholder_) {
    window_ = this;
  } else {
    parent_ = parent;
    window_ = parent->window_;
    parent->children_.push_back(this);
    parent->MeasureChanged();
    treeChanges_.fetch_add(1, std::memory_order_relaxed);
  }
  if (parent) colorize_ = parent->colorize_;
}

// Null is accepted. The destructor calls FireDestroyEvent again, which destroyFired_ then turns
// into a no-op.
void ZControl::Destroy(ZControl* control) {
  if (!control) return;
  control->FireDestroyEvent();
  delete control;
}

// Runs while the derived parts still stand when the deletion came through Destroy;
// a plain delete gets it from the base destructor, which is the best it can do.
void ZControl::FireDestroyEvent() {
  if (destroyFired_ || isPlaceholder_) return;
  // Set before the handlers run, so that one leading back here does not fire the event a second
  // time.
  destroyFired_ = true;
  ZEventArgs24 args{nullptr, this, 0};
  destroyEvent.ExecuteImmediately(&args);
}

// Teardown goes from the outside in: marks and event first, then owned windows, layouts, header
// buttons and children, and only then the link from the parent. Until that point the parent still
// lists this control.
ZControl::~ZControl() {
  for (ZDestroyMark* m = marks_; m; m = m->next) m->destroyed = true;
  if (isPlaceholder_) {
    ownedWindows_.clear();
    return;
  }
  // Nothing below may lay the window out again while its parts are going.
  ZControl* const win = window_;
  // The previous value comes back at the end. A child destroyed inside its parent's teardown finds
  // true here and restores true, so it cannot lift the block early.
  const bool relayoutBlocked = win->relayoutRunning_;
  win->relayoutRunning_ = true;
  // InvalidateRect, UpdateWindowNow and UpdateLayout return early while this is false, so the
  // window takes no repaint requests through them until it is laid out again.
  win->placement.laidOut = false;
  FireDestroyEvent();
  if (ZWindows* windows = ZWindows::Get()) windows->CancelCrossThreadUpdate(this);
  for (ZControl* child : children_) child->CloseIfOpen();
  LeaveCollapseGroup();
  // Cleared whether or not this control held the focus, which is why DeleteChildrenFrom looks at
  // the holder before it deletes anything.
  win->focusedControl_ = nullptr;
  ResetInteractionState(false);
  twin = nullptr;
  dialogButtons.clear();
  win->dialogButtons.erase(std::remove(win->dialogButtons.begin(), win->dialogButtons.end(), this),
                           win->dialogButtons.end());
  if (g_guiGlobals.dragSource == this) g_guiGlobals.dragSource = nullptr;
  if (g_guiGlobals.exclusiveInputControl == this) g_guiGlobals.exclusiveInputControl = nullptr;
  captionContent_.Release();
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (IsWindow()) {
    // Owned windows (an open popup menu) close unowned, before this one: closing them
    // as part of this window's tree would hand the activation back to this window,
    // whose derived parts are already gone.
    std::vector<ZControl*> owned;
    // Moved to a local list, so that nothing a closing window does to ownedWindows_ can disturb
    // the loops.
    owned.swap(ownedWindows_);
    for (ZControl* o : owned) o->ownerWindow_ = nullptr;
    for (ZControl* o : owned) o->Close();
  }
  if (IsWindow() && ws && ws->HasNativeWindow(this) && ws->IsNativeWindowVisible(this))
    ZTopLevel::CloseWindowTree(this);
  if (ownerLayout) {
    LeaveOwnerLayout();
  } else if (parent_ && parent_->clientControl_ == this) {
    parent_->clientControl_ = nullptr;
    flags.managedByParent = false;
  }
  DeleteLayouts();
  placement.placed = false;
  if (win->windowPainter_) win->windowPainter_->Leaves(this);
  for (ZHeaderButton* b : headerButtons_) delete b;
  headerButtons_.clear();
  // Each child's teardown takes it out of this list; it still finds this control whole.
  while (!children_.empty()) Destroy(children_.front());
  // Comes after the children are gone. Besides the list entry, the parent's hover, focus and
  // capture links must go, or they would point at freed memory.
  if (parent_) {
    Erase(parent_->children_, this);
    parent_->MeasureChanged();
    treeChanges_.fetch_add(1, std::memory_order_relaxed);
    if (parent_->hoveredChild_ == this) parent_->hoveredChild_ = nullptr;
    if (parent_->focusedChild_ == this) parent_->focusedChild_ = nullptr;
    if (parent_->captureChild_ == this) parent_->ClearCaptureUp();
  }
  // The window system's record, its touch state and the window list.
  if (ws) ws->ControlDestroyed(this);
  delete idIndex_;
  idIndex_ = nullptr;
  if (IsWindow()) SetOwnerWindow(nullptr);
  win->relayoutRunning_ = relayoutBlocked;
  // Only the window deletes the painter, and last, because the destructors of its children still
  // call Leaves on it.
  if (IsWindow()) delete windowPainter_;
}

// Clears the links of this control alone, not those of its descendants. As the tab-order links go
// too, the order must be rebuilt with BuildTraversalList before it is walked again.
void ZControl::ResetInteractionState(bool clearWindowFocus) {
  focusedControl_ = nullptr;
  focusedChild_ = nullptr;
  hoveredChild_ = nullptr;
  captureChild_ = nullptr;
  nextInOrder_ = nullptr;
  previousInOrder_ = nullptr;
  treeChanges_.fetch_add(1, std::memory_order_relaxed);
  placement.placementOffset = {0, 0};
  if (clearWindowFocus && window_) window_->focusedControl_ = nullptr;
}

// Clears captureChild from this control up to its window and lets the native
// window go of the mouse.
void ZControl::ClearCaptureUp() {
  for (ZControl* c = this; c; c = c->parent_) {
    c->captureChild_ = nullptr;
    if (c->IsWindow()) break;
  }
  if (auto* ws = g_nativeWindowSystemSlot.Get(); ws && window_ && ws->HasNativeWindow(window_))
    ws->ReleaseCapture(window_);
}

// Afterwards the captureChild_ links lead from the root down to this control: for a knob in a
// panel, the window points at the panel and the panel at the knob. The control's own captureChild_
// is left alone.
void ZControl::SetCaptureChain() {
  for (ZControl* c = this; c->parent_; c = c->parent_) c->parent_->captureChild_ = c;
}

// Tells the painter of the current window, so SetParent has to call it before window_ changes.
void ZControl::ForgetPlacement() {
  placement.placed = false;
  if (window_ && window_->windowPainter_) window_->windowPainter_->Leaves(this);
  for (ZControl* child : children_) child->ForgetPlacement();
}

// Layouts go before the children they held; a child that stays must not keep
// pointing at its deleted layout.
void ZControl::DeleteLayouts() {
  for (ZControl* child : children_)
    if (child->ownerLayout &&
        std::find(layouts_.begin(), layouts_.end(), child->ownerLayout) != layouts_.end()) {
      child->ownerLayout = nullptr;
      child->flags.managedByParent = false;
    }
  for (ZLayout* l : layouts_) delete l;
  layouts_.clear();
  MeasureChanged();
}

void ZControl::LeaveOwnerLayout() {
  if (!ownerLayout) return;
  ZLayout* layout = ownerLayout;
  // Cleared before the call, so that whatever DetachControl reaches finds the control already out
  // of its layout.
  ownerLayout = nullptr;
  layout->DetachControl(this);
  flags.managedByParent = false;
}

// Takes ownership; the destructor deletes the buttons. They stay sorted by kind, and a second
// button of the same kind goes behind the first.
void ZControl::AddHeaderButton(ZHeaderButton* button) {
  auto after = std::upper_bound(headerButtons_.begin(), headerButtons_.end(), button,
                                [](const ZHeaderButton* a, const ZHeaderButton* b) { return a->kind < b->kind; });
  headerButtons_.insert(after, button);
  button->owner = this;
  // A colour with a zero top byte counts as unset: 0x00FF0000 is replaced by colorize_, 0xFFFF0000
  // is kept.
  if ((button->colour >> 24) == 0) button->colour = colorize_;
}

// Searches the descendants, not the control itself, and stops at the first that accepts files. It
// only ever sets the window's flag; when none is found the flag keeps its value.
bool ZControl::UpdateAcceptsFiles() {
  std::vector<const ZControl*> pending(children_.begin(), children_.end());
  bool found = false;
  while (!pending.empty() && !found) {
    const ZControl* c = pending.back();
    pending.pop_back();
    found = c->flags.acceptsFiles;
    pending.insert(pending.end(), c->children_.rbegin(), c->children_.rend());
  }
  if (!found) return false;
  for (ZControl* w = window_;; w = w->window_) {
    w->flags.acceptsFiles = true;
    if (w->IsWindow()) break;
  }
  return true;
}

// Reports and returns, so the caller's operation goes ahead regardless. A thread id of 0 means no
// GUI thread is recorded, and nothing is checked.
void ZControl::CheckGuiThread(const char* operation) const {
  const uint64_t gui = g_guiThreadId.load(std::memory_order_relaxed);
  if (gui == 0 || isPlaceholder_ || gui == ZCurrentThreadId()) return;
  if (ZGuiReporter* reporter = g_guiReporterSlot.Get())
    reporter->DebugReport(ZString("A control changed off the GUI thread: ")
                              .Append(operation)
                              .Append(" of \"")
                              .Append(id_)
                              .Append("\""));
}

// Null turns the control into a window of its own. The new parent must not be the control or one
// of its descendants, since the walks over the tree would then never end. Layout, client slot and
// placement are released first, while parent_ and window_ still name the old place.
void ZControl::SetParent(ZControl* newParent) {
  CheckGuiThread("SetParent");
  if (newParent == parent_) return;
  if (ownerLayout) {
    LeaveOwnerLayout();
  } else if (parent_ && parent_->clientControl_ == this) {
    parent_->clientControl_ = nullptr;
    flags.managedByParent = false;
  }
  ForgetPlacement();
  if (parent_) {
    Erase(parent_->children_, this);
    parent_->MeasureChanged();
  }
  treeChanges_.fetch_add(1, std::memory_order_relaxed);
  parent_ = newParent;
  if (newParent) {
    window_ = newParent->window_;
    newParent->children_.push_back(this);
    newParent->MeasureChanged();
  } else {
    window_ = this;
  }
  // The moved subtree still carries the old window_, so it is passed down before the window's
  // links are reset.
  window_->PropagateWindow();
  window_->ResetInteractionState();
  window_->UpdateAcceptsFiles();
}

// Returns whether the focus holder was among the deleted controls. All layouts and the client
// control go even when firstIndex spares some of the children.
bool ZControl::DeleteChildren(int32_t firstIndex) {
  if (!IsWindow() && captureChild_) ClearCaptureUp();
  SetClientControl(nullptr);
  DeleteLayouts();
  if (firstIndex == 0) {
    placement.placed = false;
    if (window_ && window_->windowPainter_) window_->windowPainter_->Leaves(this);
  }
  bool focusedGone = DeleteChildrenFrom(firstIndex);
  ResetInteractionState();
  return focusedGone;
}

bool ZControl::DeleteChildrenFrom(int32_t firstIndex) {
  bool focusedGone = false;
  // Asked before any deletion: each one clears the window's focus holder.
  ZControl* holder = window_ ? window_->focusedControl_ : nullptr;
  // Walk a copy: each deletion takes the child out of the list.
  std::vector<ZControl*> doomed;
  // With five children and firstIndex 2, children 2, 3 and 4 go, except those flagged
  // keepOnPartialClear. From index 0 the flag is ignored and all go.
  for (size_t i = std::max(firstIndex, 0); i < children_.size(); ++i) {
    ZControl* child = children_[i];
    if (firstIndex > 0 && child->flags.keepOnPartialClear) continue;
    doomed.push_back(child);
  }
  for (ZControl* child : doomed) {
    if (captureChild_ == child && child->captureChild_ == nullptr) ClearCaptureUp();
    // Climbs from the focus holder, so a child counts when it holds the focus itself or contains
    // the holder. The parent links needed for this exist only before the deletions.
    for (ZControl* c = holder; c && !focusedGone; c = c->parent_) focusedGone = c == child;
  }
  for (ZControl* child : doomed) {
    // The deepest controls go first, so on this path a child has already lost its children when
    // its destroy event fires.
    child->DeleteChildrenFrom(0);
    Destroy(child);
  }
  return focusedGone;
}

// Both sides are resolved to their windows, so either may be an inner control. ownerWindow_ and
// the owner's ownedWindows_ are two halves of one link and must change together.
void ZControl::SetOwnerWindow(ZControl* owner) {
  ZControl* win = window_;
  if (win->ownerWindow_ == owner) return;
  if (win->ownerWindow_) Erase(win->ownerWindow_->ownedWindows_, win);
  win->ownerWindow_ = owner ? owner->window_ : nullptr;
  if (win->ownerWindow_) win->ownerWindow_->ownedWindows_.push_back(win);
}

void ZControl::PropagateWindow() {
  for (ZControl* child : children_) {
    child->window_ = window_;
    child->PropagateWindow();
  }
}

// Threads the subtree onto the list ending at previous and returns the new last control. Children
// A (tabBeforeParent), B and C of P give A, P, B, C, and C is returned. The nextInOrder_ of the
// returned control is not written here.
ZControl* ZControl::BuildTraversalList(ZControl* previous) {
  for (ZControl* child : children_)
    if (child->flags.tabBeforeParent) previous = child->BuildTraversalList(previous);
  if (previous) previous->nextInOrder_ = this;
  previousInOrder_ = previous;
  ZControl* last = this;
  // A panel's caption band (its overlay) reads before what the panel holds: its
  // expand button leads on into what it opens. A window's title bar keeps its place.
  const bool captionFirst = !IsWindow();
  if (captionFirst)
    for (ZControl* child : children_)
      if (child->flags.overlayControl && !child->flags.tabBeforeParent) last = child->BuildTraversalList(last);
  // Skips what the passes above have linked; linking a control twice would break the chain.
  for (ZControl* child : children_)
    if ((!captionFirst || !child->flags.overlayControl) && !child->flags.tabBeforeParent)
      last = child->BuildTraversalList(last);
  return last;
}

// Without an index this is a depth-first search, the control itself first. With one, the index
// alone decides: a descendant not added to it is not found.
ZControl* ZControl::FindControlById(const ZString& id) {
  if (id_.EqualsNoCase(id)) return this;
  if (!idIndex_) {
    for (ZControl* child : children_)
      if (ZControl* found = child->FindControlById(id)) return found;
    return nullptr;
  }
  auto& bucket = idIndex_->buckets[IdBucket(id)];
  auto it = std::lower_bound(bucket.begin(), bucket.end(), id,
                             [](ZControl* c, const ZString& key) { return CompareIds(c->Id(), key) < 0; });
  return it != bucket.end() && CompareIds((*it)->Id(), id) == 0 ? *it : nullptr;
}

// Takes ownership. Null drops the index and returns FindControlById to walking the tree.
void ZControl::SetIdIndex(ZControlIdIndex* index) {
  delete idIndex_;
  idIndex_ = index;
}

// Does not count the control itself: two children, one of which has three of its own, give 5.
int32_t ZControl::CountDescendants() const {
  int32_t n = static_cast<int32_t>(children_.size());
  for (const ZControl* child : children_) n += child->CountDescendants();
  return n;
}

void ZControl::SetClientControl(ZControl* child) {
  if (child == clientControl_) return;
  if (clientControl_) clientControl_->flags.managedByParent = false;
  clientControl_ = child;
  if (child) child->flags.managedByParent = true;
}

// Joins the ids from the root down, each cut to length, and skips empty ones. "Main", an unnamed
// panel and "Volume" with length 3 give "Mai_Vol".
ZString ZControl::GetPathName(int32_t length) const {
  ZString result;
  for (const ZControl* c = this; c; c = c->parent_) {
    if (c->id_.IsEmpty()) continue;
    ZString part = c->id_.Length() > length ? c->id_.Mid(0, length) : c->id_;
    if (!result.IsEmpty()) part.Append("_");
    part.Append(result);
    result = part;
  }
  return result;
}

// Takes ownership and deletes the previous painter; setting the current one again is harmless.
void ZControl::SetWindowPainter(ZWindowPainter* painter) {
  if (windowPainter_ != painter) delete windowPainter_;
  windowPainter_ = painter;
}

void ZControl::InvalidateRect(const ZRect& rect) {
  ZControl* win = window_;
  if (!win || win->isPlaceholder_ || !win->placement.laidOut) return;
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !ws->HasNativeWindow(win)) return;
  ZPoint s = EffectiveSize();
  if (s.x <= 0 || s.y <= 0 || !IsShownInTree()) return;
  // No rectangle is needed here, because FlushRepaint substitutes the whole window.
  if (win->paint_.repaintAll) {
    std::lock_guard<std::mutex> hold(RepaintLock());
    win->dirtyFlag_ = true;
    return;
  }
  ZRect r = Intersect(rect, placement.visibleRect);
  {
    std::lock_guard<std::mutex> hold(RepaintLock());
    if (r.IsEmpty()) return;
    // False means the area already lies within the control's pending rectangle, so the window's
    // dirty rectangle is not extended again.
    if (win->windowPainter_ && !win->windowPainter_->Invalidate(this, r)) return;
  }
  // The control's rectangle includes its right and bottom edges, the window's does not. {0, 0, 9,
  // 9} at origin (20, 30) becomes {20, 30, 30, 40}.
  ZRect w = r.Moved(placement.origin.x, placement.origin.y);
  ++w.right;
  ++w.bottom;
  std::lock_guard<std::mutex> hold(RepaintLock());
  if (!win->dirtyFlag_ || win->dirtyRect_.IsEmpty()) {
    win->dirtyRect_ = w;
    win->dirtyFlag_ = true;
  } else {
    // dirtyRect is exclusive; the bounding box is the same either way.
    win->dirtyRect_ = Union(win->dirtyRect_, w);
  }
}

// Flag and rectangle are taken and reset under the lock, but the native call is made after its
// release. A request arriving meanwhile raises the flag again for the next flush.
void ZControl::FlushRepaint() {
  ZControl* win = window_;
  ZRect r;
  {
    std::lock_guard<std::mutex> hold(RepaintLock());
    if (!win->dirtyFlag_) return;
    win->dirtyFlag_ = false;
    r = win->dirtyRect_;
    if (win->paint_.repaintAll) r = {0, 0, win->EffectiveSize().x, win->EffectiveSize().y};
    win->dirtyRect_ = ZRect();
  }
  if (auto* ws = g_nativeWindowSystemSlot.Get()) ws->InvalidateNative(win, r);
}

// Returns false when the pending rectangle already contains r, otherwise grows it to the bounding
// box: {0, 0, 9, 9} and {20, 0, 29, 9} give {0, 0, 29, 9}. InvalidateRect and
// InvalidateThroughPainter hold the repaint lock around it.
bool ZControl::MergePending(const ZRect& r) {
  const ZRect& p = paint_.pendingRect;
  if (paint_.pendingFlag && !p.IsEmpty() && r.left >= p.left && r.top >= p.top && r.right <= p.right &&
      r.bottom <= p.bottom)
    return false;
  paint_.pendingRect = Union(paint_.pendingFlag ? p : ZRect(), r);
  paint_.pendingFlag = true;
  return true;
}

bool ZBitmapWindowPainter::Invalidate(ZControl* control, const ZRect& rect) {
  if (!control->MergePending(rect)) return false;
  if (!control->IsControlType(ZControlType::kEmpty)) return true;
  ZRect r = rect;
  ZControl* c = control;
  // The request of a kEmpty control is passed on to its nearest ancestor of another type, shifted
  // at each step: {0, 0, 9, 9} in one placed at (5, 5) becomes {5, 5, 14, 14} in its parent.
  while (c->Parent() && c->IsControlType(ZControlType::kEmpty)) {
    ZPoint at = c->PlacedPosition();
    r = r.Moved(at.x, at.y);
    c = c->Parent();
  }
  ZRect clipped = Intersect(r, c->placement.visibleRect);
  if (!clipped.IsEmpty()) c->MergePending(clipped);
  return true;
}

// When the whole window is drawn, the area is also merged into the window's own pending rectangle,
// in window coordinates. The result speaks only of the control's rectangle, even if the window's
// grew.
bool ZDirectWindowPainter::Invalidate(ZControl* control, const ZRect& rect) {
  bool merged = control->MergePending(rect);
  if (drawsWholeWindow && !control->IsWindow()) {
    ZControl* win = control->Window();
    ZRect onWindow = Intersect(rect.Moved(control->placement.origin.x, control->placement.origin.y),
                               win->placement.visibleRect);
    if (!onWindow.IsEmpty()) win->MergePending(onWindow);
  }
  return merged;
}

// Records the area with the painter alone: the window's dirty rectangle stays as it is, so
// FlushRepaint learns nothing from this call. False also stands for no painter or an empty
// rectangle.
bool ZControl::InvalidateThroughPainter(const ZRect& rect) {
  ZWindowPainter* wp = window_ ? window_->windowPainter_ : nullptr;
  if (!wp || rect.IsEmpty()) return false;
  std::lock_guard<std::mutex> hold(RepaintLock());
  return wp->Invalidate(this, rect);
}

bool ZControl::InvalidateAllThroughPainter() {
  ZPoint s = EffectiveSize();
  // Edges are inclusive, so a control of 100 by 40 gives {0, 0, 99, 39}.
  return InvalidateThroughPainter({0, 0, s.x - 1, s.y - 1});
}

// Brings out what is already dirty and adds nothing, whereas RepaintNow invalidates the control
// first. The flush must precede the update, or the native window would not yet know the dirty
// area.
void ZControl::UpdateWindowNow() {
  ZControl* win = window_;
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !ws->HasNativeWindow(win) || !win->placement.laidOut) return;
  win->FlushRepaint();
  ws->UpdateNativeWindow(win);
}

void ZControl::RepaintNow() {
  Invalidate();
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (ws && ws->HasNativeWindow(window_) && ws->IsNativeWindowVisible(window_)) {
    window_->FlushRepaint();
    ws->UpdateNativeWindow(window_);
  }
}

bool ZControl::ExecuteOnChange(ZControl* control) {
  if (!control) return false;
  ZEventArgs24 args{nullptr, control, 0};
  // The delivery guards each receiver: a throwing one is swallowed and the next runs.
  return control->changeEvent.ExecuteImmediately(&args);
}

// A window is laid out in full, an inner control only with its own subtree, and a hidden inner
// control not at all.
void ZControl::UpdateLayout(ZControl* control) {
  ZControl* window = control ? control->Window() : nullptr;
  if (!window || !window->placement.laidOut) return;
  if (control->IsWindow()) {
    control->RelayoutWindow();
  } else if (control->IsVisible()) {
    // Invalidated before the placement is updated, so that the area the control is about to leave
    // gets repainted.
    control->Invalidate();
    control->UpdatePlacementTree();
  }
}
