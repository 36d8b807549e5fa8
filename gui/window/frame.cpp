// The window's own frame: moves by the body or caption, resizes by the edges, and
// the maximize, restore, minimize and close operations of the caption buttons.
#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

namespace {

using kv::gui_internal::NativeOf;
using kv::gui_internal::PainterOf;

// Only one frame drag runs at a time, so the grab of a resize is shared.
ZPoint g_resizeGrab;

// Takes the position from the real frame, so that a drag starts from where the window is now. An
// empty rectangle leaves the stored position alone.
void ReadPositionBack(ZControl* c, ZNativeWindowSystem* ws) {
  ZRect frame = ws->GetWindowFrameRect(c);
  if (!frame.IsEmpty()) c->placement.position = {frame.left, frame.top};
}

void ReleaseCaptureUp(ZControl* c) {
  c->ClearCaptureUp();
  if (auto* ws = NativeOf(c)) ws->ReleaseCapture(c);
}

// The rectangle of a resize in frameDragRect becomes the window's, painted at once.
void ApplyDragRect(ZControl* c) {
  ZPoint s = c->AdjustSize({c->frameDragRect.w, c->frameDragRect.h});
  // A window anchored at its top left changes size alone; otherwise position and size are both set
  // before they go to the native window together.
  if (c->anchoredTopLeft) {
    c->SetSize(s);
  } else {
    c->placement.position = {c->frameDragRect.x, c->frameDragRect.y};
    c->ResizeTo(s);
    c->ApplyNativeWindowRect();
  }
  c->Invalidate();
  if (NativeOf(c) && c->placement.laidOut) c->UpdateWindowNow();
}

}  // namespace

// Returns 1 when the press was used for the frame. Edges are tried before the caption, so a press
// on a resizable edge that is also caption resizes the window.
int32_t ZControl::OnFrameMouse(ZInputEvent& r) {
  if (!IsWindow() || r.type != zinput::kLeftDown) return 0;
  ZPoint p{r.x, r.y};
  if (!IsCollapsed() && IsFrameResizable(false)) {
    if (uint8_t area = GetFrameHitArea(p)) {
      BeginFrameResize(p, area);
      return 1;
    }
  }
  // Such a window cannot be moved, though the edge test above may still have let it be resized.
  if (anchoredTopLeft) return 0;
  if (flags.moveByCaptionOnly) {
    auto* painter = PainterOf(this);
    if (!painter || !painter->IsOnCaption(this, {p.x - placement.origin.x, p.y - placement.origin.y}))
      return 0;
  }
  // The old capture goes first; after BeginFrameMove this call would drop the capture the move has
  // just taken.
  ReleaseCaptureUp(this);
  BeginFrameMove(p);
  return 1;
}

uint8_t ZControl::GetFrameHitArea(ZPoint p) {
  if (IsCollapsed() || !(resizableFrameX || resizableFrameY) || IsMaximized()) return 0;
  // A captured record may come from beyond the window: that is no frame.
  if (p.x < 0 || p.y < 0 || p.x >= placement.size.x || p.y >= placement.size.y) return 0;
  int32_t border = GetByteSetting();
  // The border width is scaled by the painter; without one it is used as it stands.
  if (auto* painter = PainterOf(this)) border = painter->ScaleValue(this, border, false);
  uint8_t area = FrameHitArea(placement.size, p, border, resizableFrameX, resizableFrameY, anchoredTopLeft);
  // Controls that reach into the frame keep the mouse.
  if (area && ChildAt(p, true)) return 0;
  return area;
}

void ZControl::BeginFrameMove(ZPoint p) {
  auto* ws = NativeOf(this);
  if (!ws || ws->IsWindowMaximized(this)) return;
  ReadPositionBack(this, ws);
  // During a move frameDragRect holds the grabbed point inside the window, not a rectangle.
  // Grabbed at 30,10 with the cursor now at 500,400 on the screen, the window goes to 470,390.
  frameDragRect.x = p.x;
  frameDragRect.y = p.y;
  frameMoving = frameDragging = true;
  SetCapturePathFromHere();
}

void ZControl::BeginFrameResize(ZPoint p, uint8_t area) {
  ReleaseCaptureUp(this);
  if (hoveredChild_) {
    ZControl* h = hoveredChild_;
    // Cleared before the call, so a handler run by EndHover does not find the old child still
    // hovered.
    hoveredChild_ = nullptr;
    h->EndHover();
  }
  // Fixed once from the size at the press; each later step of the resize measures against this
  // same grab.
  g_resizeGrab = ResizeGrab(placement.size, p, area);
  auto* ws = NativeOf(this);
  if (!ws || ws->IsWindowMaximized(this)) return;
  ReadPositionBack(this, ws);
  frameHitArea = area;
  // Reads frameHitArea, so it follows that assignment. It also fills frameDragRect at once, so a
  // quiet end without any mouse move has a rectangle to apply.
  ComputeResizedRect(p);
  frameDragging = true;
  SetCapturePathFromHere();
}

void ZControl::ComputeResizedRect(ZPoint p) {
  frameDragRect = ::ComputeResizedRect(placement.position, placement.size, p, frameHitArea, g_resizeGrab,
                                       placement.minimalSize, maximalSize, resizableFrameX, resizableFrameY);
}

int32_t ZControl::FrameDragMove(ZPoint p) {
  if (frameMoving) {
    if (auto* ws = NativeOf(this)) {
      // Uses the screen cursor and not p, because p is relative to the window and the window
      // itself moves with each step.
      ZPoint cursor = ws->GetCursorScreenPosition();
      ws->MoveWindow(this, {cursor.x - frameDragRect.x, cursor.y - frameDragRect.y});
    }
    return 1;
  }
  if (!frameHitArea) return 0;
  ComputeResizedRect(p);
  ApplyDragRect(this);
  return 1;
}

// Returns whether a move or a resize was running. quiet ignores p and applies the last computed
// rectangle, for an end whose point should not count.
bool ZControl::EndFrameDrag(ZPoint p, bool quiet) {
  bool ended = false;
  if (frameMoving) {
    // The flags are cleared before the capture is released, so code reached by the release sees no
    // drag in progress.
    frameMoving = frameDragging = false;
    ReleaseCaptureUp(this);
    ended = true;
  }
  if (!frameHitArea) return ended;
  if (!quiet) ComputeResizedRect(p);
  ApplyDragRect(this);
  frameHitArea = 0;
  frameDragging = false;
  ReleaseCaptureUp(this);
  return true;
}

// With both set, each axis must be resizable; otherwise one is enough. A collapsed window is not
// resizable either way.
bool ZControl::IsFrameResizable(bool both) const {
  if (IsCollapsed()) return false;
  return both ? resizableFrameX && resizableFrameY : resizableFrameX || resizableFrameY;
}

bool ZControl::IsMaximized() {
  auto* ws = NativeOf(window_);
  return ws && ws->IsWindowMaximized(window_);
}

namespace {

// Runs a native state change and ends a frame drag in progress, so later mouse moves do not go on
// dragging. A window that cannot be resized on either axis, or is collapsed, is left as it is.
template <class Op>
void ChangeFrameState(ZControl* window, Op op) {
  auto* ws = NativeOf(window);
  if (!ws || !window->IsFrameResizable(false)) return;
  ws->ReleaseCapture(window);
  op(ws);
  window->frameHitArea = 0;
  window->frameMoving = window->frameDragging = false;
}

}  // namespace

void ZControl::Maximize() {
  ChangeFrameState(window_, [&](ZNativeWindowSystem* ws) { ws->MaximizeWindow(window_); });
}

void ZControl::Restore() {
  ChangeFrameState(window_, [&](ZNativeWindowSystem* ws) { ws->RestoreWindow(window_); });
}

void ZControl::ToggleMaximize() { IsMaximized() ? Restore() : Maximize(); }

// Walks the same chain as Minimize: the window, then its owners, up to and including the first
// that is not open. One anchored window among them refuses for all.
bool ZControl::CanMinimize() const {
  for (const ZControl* c = window_; c; c = c->OwnerWindow()) {
    if (c->anchoredTopLeft) return false;
    if (!c->isOpen) break;
  }
  return true;
}

void ZControl::Minimize() {
  auto* ws = NativeOf(window_);
  if (!ws || !CanMinimize()) return;
  for (ZControl* c = window_; c; c = c->OwnerWindow()) {
    // Owners are minimized along with the window, and each gives up its capture first.
    ws->ReleaseCapture(c);
    ws->MinimizeWindow(c);
    if (!c->isOpen) break;
  }
  window_->frameHitArea = 0;
  window_->frameMoving = window_->frameDragging = false;
}

// QueryClose can veto: on false, Close is not called and the result is false.
bool ZControl::CloseByButton() { return QueryClose() ? Close() : false; }
