// The graph editor's input: zoom and scroll gestures through the zoomers, then the
// interactive layers, then the wheel and the arrow keys; the cursor that shows what
// a gesture would do.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "envelope/editor/graph_editor.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/zoomer.h"

namespace {
}  // namespace

// Events carry window coordinates, while the plot rectangle is relative to the editor.
ZPoint ZGraphEditor::ToEditor(const ZInputEvent& event) const {
  return {event.x - placement.origin.x, event.y - placement.origin.y};
}

// Left of the plot only y zooms and below it only x, both with force and whatever the axes and
// flags say. The left test comes first, so the lower left corner belongs to y. Elsewhere bit 1 of
// axes stands for x and bit 2 for y.
void ZGraphEditor::ZoomAt(ZPoint point, int32_t axes, bool in) {
  auto zoom = [&](ZZoomer* z, double at, bool force) {
    if (in)
      z->ZoomInAt(at, false, force);
    else
      z->ZoomOutAt(at, false, force);
  };
  if (point.x < plot_.left) {
    zoom(zoomerY_, 1 - Fy(point.y), true);
  } else if (point.y > plot_.bottom) {
    zoom(zoomerX_, Fx(point.x), true);
  } else {
    if ((axes & 1) && (flags & kZoomX)) zoom(zoomerX_, Fx(point.x), false);
    if ((axes & 2) && (flags & kZoomY)) zoom(zoomerY_, 1 - Fy(point.y), false);
  }
  ZEventArgs24 arg{nullptr, this, 0};
  viewChangedEvent.ExecuteImmediately(&arg);
}

// A non-zero return means the event is used up and ends the chain, so a zoom gesture hides its
// event from the layers, and a layer can keep the wheel and the arrow keys from the editor.
int32_t ZGraphEditor::OnEvent(ZInputEvent& event) {
  const ZPoint p = ToEditor(event);
  const uint8_t mods = event.modifiers;
  const bool alt = mods & zinput::kAlt, ctrl = mods & zinput::kCtrl, shift = mods & zinput::kShift;
  ZEventArgs24 changed{nullptr, this, 0};

  if (flags & (kZoomX | kZoomY)) {
    switch (event.type) {
      case zinput::kLeftDown:
        if (alt && !shift && InsidePlot(p)) {
          // Both corners start at the pointer. A scroll drag uses the first corner as the point it
          // holds on to, a zoom rectangle uses both.
          zoomRect[0] = zoomRect[2] = Fx(p.x);
          zoomRect[1] = zoomRect[3] = Fy(p.y);
          flags |= ctrl ? kScrollDragActive : kZoomRectActive;
          Invalidate();
          return 1;
        }
        break;
      case zinput::kLeftUp: {
        Invalidate();
        // The end of a scroll drag does not use up the event: without an active rectangle it goes
        // on to the layers.
        flags &= ~kScrollDragActive;
        if (flags & kZoomRectActive) {
          flags &= ~(kZoomRectActive | kScrollDragActive);
          // The drag may go in either direction, so the corners are put in order before they
          // become a position and a page size.
          double x0 = std::fmin(zoomRect[0], zoomRect[2]), x1 = std::fmax(zoomRect[0], zoomRect[2]);
          double y0 = std::fmin(zoomRect[1], zoomRect[3]), y1 = std::fmax(zoomRect[1], zoomRect[3]);
          zoomRect[0] = x0, zoomRect[1] = y0, zoomRect[2] = x1, zoomRect[3] = y1;
          // A click without a drag leaves the view as it was. The negated comparison also turns
          // away a span that is not a number.
          if (!(x1 - x0 >= kMinSpan) || !(y1 - y0 >= kMinSpan)) return 1;
          if (flags & kZoomX) zoomerX_->SetRange(0, 1, x0, x1 - x0, false);
          if (flags & kZoomY) zoomerY_->SetRange(0, 1, 1 - y1, y1 - y0, false);
          viewChangedEvent.ExecuteImmediately(&changed);
          return 1;
        }
        break;
      }
      case zinput::kLeftDoubleClick:
        if (alt && !ctrl && !shift && InsidePlot(p)) {
          ZoomOutAt(p, 3);
          return 1;
        }
        break;
      case zinput::kRightDoubleClick:
        if (alt && !ctrl && !shift && InsidePlot(p)) {
          ZoomInAt(p, 3);
          return 1;
        }
        break;
      case zinput::kMouseMove: {
        if (flags & (kValueHint | kCrosshairX | kCrosshairY)) Invalidate();
        // The release can happen where the editor does not hear of it, so a move without a pressed
        // button ends the gesture.
        if ((flags & (kZoomRectActive | kScrollDragActive)) && !(mods & (zinput::kLeftButton | zinput::kRightButton))) {
          flags &= ~(kZoomRectActive | kScrollDragActive);
          Invalidate();
        }
        if (flags & kScrollDragActive) {
          if (flags & kZoomX) {
            // The content follows the pointer: grabbed at 0.5 and now over 0.6, a view at position
            // 0.3 goes to 0.2. The sign is the other way round for y, because its zoomer counts
            // from the top.
            const double to = zoomerX_->Position() + zoomRect[0] - Fx(p.x);
            if (to != zoomerX_->Position()) zoomerX_->SetRange(0, 1, to, zoomerX_->PageSize(), false);
          }
          if (flags & kZoomY) {
            const double to = zoomerY_->Position() + Fy(p.y) - zoomRect[1];
            if (to != zoomerY_->Position()) zoomerY_->SetRange(0, 1, to, zoomerY_->PageSize(), false);
          }
          viewChangedEvent.ExecuteImmediately(&changed);
          // Read again after the event, because the view has moved and the same pixel now stands
          // for another fraction. Keeping the old value would count the movement twice.
          zoomRect[0] = Fx(p.x);
          zoomRect[1] = Fy(p.y);
          return 1;
        }
        if (flags & kZoomRectActive) {
          zoomRect[2] = Fx(p.x);
          zoomRect[3] = Fy(p.y);
          Invalidate();
          return 1;
        }
        break;
      }
      default:
        break;
    }
  }

  if (!plot_.IsEmpty())
    for (int32_t i = 0; i < layers_.Count(); ++i) {
      ZGraphLayer* layer = layers_[i];
      if (!layer->IsInteractive()) continue;
      if (int32_t r = layer->OnEvent(*this, event)) return r;
    }

  if (event.type == zinput::kMouseWheel && !alt) {
    const int32_t d = event.wheelDelta;
    // A notch is 120: 240 gives 2 steps and -120 gives -1. Smaller turns of a fine wheel still
    // count as one step in their direction. Zooming looks only at the direction and takes one step
    // per event.
    const int32_t steps = std::abs(d) >= 120 ? d / 120 : (d > 0) - (d < 0);
    if (shift)
      zoomerX_->ScrollSteps(steps, true);
    else if (ctrl)
      zoomerY_->ScrollSteps(steps, true);
    else if (d < 0)
      ZoomOutAt(p, 3);
    else
      ZoomInAt(p, 3);
    return 1;
  }
  if (event.type == zinput::kKeyDown &&
      (event.key == zkey::kLeft || event.key == zkey::kRight || event.key == zkey::kUp || event.key == zkey::kDown)) {
    ZZoomer* z = (event.key == zkey::kLeft || event.key == zkey::kRight) ? zoomerX_ : zoomerY_;
    if (z) {
      ZScrollBar* bar = z->ScrollBar();
      // A sixteenth of the page, but at least 1, so the keys still move the view when zoomed in
      // far.
      const int32_t step = std::max(1, bar->PageSize() / 16);
      const bool back = event.key == zkey::kLeft || event.key == zkey::kUp;
      // Added in 64 bits and clamped before the cast, so a step near the end of the int range
      // cannot overflow.
      const int64_t to = int64_t{bar->Position()} + (back ? -step : step);
      bar->SetPosition(static_cast<int32_t>(std::clamp<int64_t>(to, bar->Minimum(), bar->Maximum())), true);
      return 1;
    }
  }
  // The releases of the arrow keys are used up like their presses, so the base does not see half a
  // key stroke.
  if (event.type == zinput::kKeyUp &&
      (event.key == zkey::kLeft || event.key == zkey::kRight || event.key == zkey::kUp || event.key == zkey::kDown))
    return 1;
  return ZControl::OnEvent(event);
}

// A running gesture decides first, then the layers, then the keys held down, then the place of the
// pointer.
int32_t ZGraphEditor::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  if (flags & kScrollDragActive) return 9;
  if (flags & kZoomRectActive) return 2;
  // Layers expect window coordinates, as in OnEvent, so the origin is added back.
  const ZPoint inWindow{point.x + placement.origin.x, point.y + placement.origin.y};
  for (int32_t i = 0; i < layers_.Count(); ++i) {
    ZGraphLayer* layer = layers_[i];
    if (!layer->IsInteractive()) continue;
    const int32_t kind = layer->GetCursorAt(*this, inWindow, custom);
    // With -1 a layer leaves the choice to the next one.
    if (kind != -1) return kind;
  }
  const uint8_t mods = GetKeyModifiers();
  // The same keys as in OnEvent: Alt without Shift announces the zoom rectangle, with Ctrl the
  // scroll drag, using the cursors those gestures show once they run.
  if ((mods & zinput::kAlt) && !(mods & zinput::kShift)) {
    if (flags & kZoomX) {
      if (mods & zinput::kCtrl) return 9;
      if (flags & kZoomY) return 2;
    } else if ((mods & zinput::kCtrl) && (flags & kZoomY)) {
      return 9;
    }
  }
  // These are the two strips where ZoomAt zooms a single axis.
  if (point.x < plot_.left) return 11;
  if (point.y > plot_.bottom) return 12;
  return ZControl::GetCursorAt(point, custom);
}
