// The envelope graph's gestures: presses, drags, releases, double clicks, strokes,
// the wheel, keys and cancel; point insertion and deletion; the cursor.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/envelope_graph_p.h"
#include "gui/controls/value_control.h"

using namespace kv::envelope_internal;

namespace {

// The cancel record (the pointer capture is lost).
constexpr int32_t kCancel = 17;

// Blocks each kind of drag, and takes precedence over selection: a locked point keeps its
// curvature and smoothing when those are copied to the selected points.
bool IsLocked(const ZEnvelopePoint& p) { return (p.flags & kPointLocked) != 0; }
// Needs both axis bits. A point with just one fixed axis can still be grabbed and dragged along
// the other.
bool IsPinned(const ZEnvelopePoint& p) { return (p.flags & (kPointFixedX | kPointFixedY)) == (kPointFixedX | kPointFixedY); }
// One bit of the three is enough. This stricter test decides what deletion and strokes may remove,
// so a point fixed in x alone survives them although it can be dragged in y.
bool IsFixedOrLocked(const ZEnvelopePoint& p) { return (p.flags & (kPointFixedX | kPointFixedY | kPointLocked)) != 0; }

// Clamps into lo..hi; a value that is no number leaves the old one.
double ClampOr(double v, double lo, double hi, double old) { return v == v ? std::clamp(v, lo, hi) : old; }

// Compares addresses, not values, so a point can be found again after Normalize or Commit may have
// changed its place in the order. Gives -1 when the point is not in the envelope.
int32_t IndexOf(const ZEnvelope& e, const ZEnvelopePoint* p) {
  for (int32_t i = 0; i < e.Count(); ++i)
    if (&e.Point(i) == p) return i;
  return -1;
}

// The step of a fine or absolute move, held so that E stays inside lo..hi.
double Limited(double d, double at, double lo, double hi) {
  // With at 0.9, d 0.3 and hi 1 the step becomes 0.1; with at 0.2, d -0.5 and lo 0 it becomes
  // -0.2. A step that is no number fails both tests and is returned as it is.
  if (at + d > hi) return hi - at;
  if (at + d < lo) return lo - at;
  return d;
}

}  // namespace

// Turns the event into control pixels and hands it to the gesture of its type. The result is 1
// when the layer used the event and 0 when it did not. A drag lives in pointers[p] between calls:
// index >= 0 means a drag is running, while strokes run with index -1 and use just lastX and
// lastY.
int32_t ZEnvelopeGraph::OnInput(ZGraphEditor& editor, ZInputEvent& event) {
  const int32_t p = event.contact;
  // One record per pointer number; others have nowhere to keep their drag.
  if (p < 0 || p >= kPointers || !envelope_) return 0;
  const int32_t x = event.x - editor.placement.origin.x, y = event.y - editor.placement.origin.y;
  ZEnvelopeGraphPointer& record = pointers[p];
  const uint8_t mods = event.modifiers;
  switch (event.type) {
    case zinput::kLeftDown:
      return OnPress(editor, event, p, x, y);
    case zinput::kRightDown:
      record.Reset(0, 0);
      // Without Ctrl the press does nothing yet; the menu opens at the release, in OnRightRelease.
      if (!(mods & zinput::kCtrl)) return 0;
      record.lastX = x, record.lastY = y;
      // The press column is passed as its own previous column, since a stroke has no earlier
      // position at its start.
      EraseStroke(editor, p, x, y, x);
      return 1;
    case zinput::kMiddleDown:
      record.lastX = x, record.lastY = y;
      DrawStroke(editor, p, x, y, x);
      return 1;
    case zinput::kLeftUp:
      if (record.index >= 0) {
        FinishDrag(editor, record, mods);
        return 1;
      }
      // A left-button stroke has no dragged index, so its end shows here: the one announcement it
      // still owes is made now.
      if (record.deferredNotify) {
        DeferredNotify(record);
        return 1;
      }
      return 0;
    case zinput::kRightUp:
      // With Ctrl or Shift held the release ends an erase stroke and shares the middle button's
      // handling; otherwise it opens the menu.
      if (!(mods & (zinput::kCtrl | zinput::kShift))) return OnRightRelease(editor, event, p, x, y);
      [[fallthrough]];
    case zinput::kMiddleUp:
      if (record.deferredNotify) {
        DeferredNotify(record);
        return 1;
      }
      return 0;
    case zinput::kLeftDoubleClick:
      return OnDoubleClick(editor, event, p, x, y);
    case zinput::kMouseMove:
      return OnMove(editor, event, p, x, y);
    case zinput::kMouseWheel:
      return OnWheel(editor, event, x, y);
    case zinput::kKeyUp:
      return OnKey(editor, event);
    case kCancel:
      // Clears the records of all pointer numbers, whichever one the event carried. Points already
      // moved stay where the drag left them.
      for (ZEnvelopeGraphPointer& r : pointers) r.Reset(0, 0);
      editor.Invalidate();
      return 0;
    default:
      return 0;
  }
}

// Picks the drag by testing point, curvature handle, smoothing rod and line in that order, and
// falls back to a rubber band. A locked target does not stop the search: a press on a locked point
// can still grab what lies under it. GetCursorAt repeats this order, so change both together.
int32_t ZEnvelopeGraph::OnPress(ZGraphEditor& editor, ZInputEvent& event, int32_t p, int32_t x, int32_t y) {
  ZEnvelopeGraphPointer& record = pointers[p];
  // Done before the bounds test, so a press outside the control also ends whatever this pointer
  // number was dragging.
  record.Reset(x, y);
  if (x < 0 || y < 0 || x >= editor.placement.size.x || y >= editor.placement.size.y) return 0;
  const uint8_t mods = event.modifiers;
  if ((mods & zinput::kCtrl) || envelope_->drawingMode == kEnvelopeDrawing) {
    DrawStroke(editor, p, x, y, x);
    return 1;
  }
  // Pointer number 0 is treated as the mouse; higher numbers are touch contacts and get the wider
  // hit tolerances.
  const bool touch = p > 0;
  // The hit tests below take this lock themselves, so it has to admit nested entry by the same
  // thread. Holding it here keeps the found index valid until the record is filled.
  ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
  const int32_t hit = HitPoint(editor, touch, x, y);
  if (hit >= 0 && !IsLocked(envelope_->Point(hit)) && !IsPinned(envelope_->Point(hit))) {
    const bool selected = (envelope_->Point(hit).flags & kPointSelected) != 0;
    // Pressing one of several selected points keeps the selection and moves it as a group.
    // Pressing an unselected point, or the sole selected one, clears the selection and moves that
    // point alone.
    if (selected && envelope_->CountSelected() > 1) {
      record.kind = kDragMoveSelection;
    } else {
      envelope_->DeselectAll();
      record.kind = kDragMovePoint;
    }
    record.index = hit;
    return 1;
  }
  const int32_t handle = HitCurvatureHandle(editor, touch, x, y);
  if (handle >= 0 && !IsLocked(envelope_->Point(handle))) {
    record.kind = kDragCurvature;
    record.index = handle;
    return 1;
  }
  bool leftSide = false;
  const int32_t rod = HitSmoothingRod(editor, touch, x, y, leftSide);
  if (rod >= 0 && !IsLocked(envelope_->Point(rod))) {
    record.kind = leftSide ? kDragSmoothLeft : kDragSmoothRight;
    record.index = rod;
    return 1;
  }
  const int32_t line = HitLine(editor, touch, x, y);
  if (line >= 0 && !IsLocked(envelope_->Point(line)) && !IsLocked(envelope_->Point(line + 1))) {
    record.kind = kDragMoveLine;
    record.index = line;
    return 1;
  }
  record.kind = kDragRubberBand;
  // Not a point index here. It just has to be non-negative, so that OnMove and the left release
  // see a running drag.
  record.index = 0;
  // The corners are kept in value units, unsnapped. There is one pair for the whole layer, not one
  // per pointer number.
  bandStart[0] = bandCurrent[0] = PixelToX(editor, x, false);
  bandStart[1] = bandCurrent[1] = PixelToY(editor, y, false);
  // Shift keeps the present selection so the band can add to it; FinishDrag asks again with the
  // modifiers held at the release.
  if (!(mods & zinput::kShift)) envelope_->DeselectAll();
  editor.Invalidate();
  return 1;
}

// Builds the list of points the menu acts on, trying the targets in the same order as OnPress but
// without skipping locked ones. The insert flag is cleared just when a point itself was hit.
int32_t ZEnvelopeGraph::OnRightRelease(ZGraphEditor& editor, ZInputEvent&, int32_t p, int32_t x, int32_t y) {
  std::vector<int32_t> list;
  bool insert = true;
  if (envelope_->drawingMode == kEnvelopeDrawing) {
    CollectEditedPoints(list);
  } else {
    const bool touch = p > 0;
    bool leftSide = false;
    int32_t hit, rod, line;
    if ((hit = HitPoint(editor, touch, x, y)) >= 0) {
      ZLockGuard guard(envelope_->lock, true, ZLockable::kShared);
      // Same group rule as for a press: a hit on one of several selected points stands for the
      // whole selection.
      if ((envelope_->Point(hit).flags & kPointSelected) && envelope_->CountSelected() > 1) {
        for (int32_t i = 0; i < envelope_->Count(); ++i)
          if (envelope_->Point(i).flags & kPointSelected) list.push_back(i);
      } else {
        list.push_back(hit);
      }
      insert = false;
    } else if ((hit = HitCurvatureHandle(editor, touch, x, y)) >= 0) {
      list.push_back(hit);
    } else if ((rod = HitSmoothingRod(editor, touch, x, y, leftSide)) >= 0) {
      list.push_back(rod);
    } else if ((line = HitLine(editor, touch, x, y)) >= 0) {
      // A line belongs to both its ends, so both go into the list; a handle or rod is listed under
      // its one point.
      list.push_back(line);
      list.push_back(line + 1);
    } else {
      CollectEditedPoints(list);
    }
  }
  ShowMenu(editor, {x, y}, list, insert);
  return 1;
}

int32_t ZEnvelopeGraph::OnDoubleClick(ZGraphEditor& editor, ZInputEvent&, int32_t p, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= editor.placement.size.x || y >= editor.placement.size.y) return 0;
  // Deleting a point comes first. It fails for a fixed or locked point, and the double click then
  // goes on to the handle and rod tests and may end up inserting a point.
  if (DeletePointAt(editor, p, x, y)) {
    NotifyChanged();
    return 1;
  }
  const bool touch = p > 0;
  int32_t changed = -1;
  {
    ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
    bool leftSide = false;
    const int32_t handle = HitCurvatureHandle(editor, touch, x, y);
    // The rod is looked for when no handle was hit or the hit one is locked, so a locked handle
    // does not hide a rod beneath it.
    const int32_t rod = handle >= 0 && !IsLocked(envelope_->Point(handle))
                            ? -1
                            : HitSmoothingRod(editor, touch, x, y, leftSide);
    if (handle >= 0 && !IsLocked(envelope_->Point(handle))) {
      envelope_->Point(handle).cx = 0;
      envelope_->Point(handle).c = 0;
      changed = handle;
    } else if (rod >= 0 && !IsLocked(envelope_->Point(rod))) {
      envelope_->Point(rod).smoothX1 = envelope_->Point(rod).smoothX2 = 0;
      changed = rod;
    } else {
      envelope_->DeselectAll();
    }
  }
  if (changed >= 0) {
    editor.Invalidate();
    NotifyPointChanged(changed);
  } else {
    // Called with the guard above already closed; InsertPoint locks for itself and announces
    // afterwards. It leaves the new point as the dragged one, so moving on with the button held
    // drags it. Direction 0 keeps both neighbours.
    InsertPoint(editor, p, x, y, 0, true);
  }
  return 1;
}

int32_t ZEnvelopeGraph::OnMove(ZGraphEditor& editor, ZInputEvent& event, int32_t p, int32_t x, int32_t y) {
  ZEnvelopeGraphPointer& record = pointers[p];
  const uint8_t mods = event.modifiers;
  const uint8_t buttons = mods & (zinput::kLeftButton | zinput::kMiddleButton | zinput::kRightButton);
  // The hovered point is tracked just for an idle mouse in the active layer. During a drag, with a
  // button down or for touch, hoverPoint keeps its old value and the editor is simply repainted.
  if (p > 0 || pointers[0].index >= 0 || buttons ||
      (editor.flags & (ZGraphEditor::kZoomRectActive | ZGraphEditor::kScrollDragActive)) || !IsActiveInEditor(editor)) {
    editor.Invalidate();
  } else {
    const int32_t old = hoverPoint;
    hoverPoint = HitPoint(editor, false, x, y);
    if (old >= 0 || hoverPoint >= 0) editor.Invalidate();
  }
  // Limited to pointer number 0. Other contacts continue their drag whatever the button bits say.
  if (p == 0 && record.index >= 0 && !(mods & (zinput::kLeftButton | zinput::kRightButton))) {
    // The button went up where we did not see it.
    FinishDrag(editor, record, mods);
    return 0;
  }
  if (record.index < 0) {
    int32_t handled = 1;
    if (mods & zinput::kMiddleButton)
      DrawStroke(editor, p, x, y, record.lastX);
    else if ((mods & zinput::kLeftButton) && (envelope_->drawingMode == kEnvelopeDrawing || (mods & zinput::kCtrl)))
      DrawStroke(editor, p, x, y, record.lastX);
    else if ((mods & zinput::kRightButton) && (mods & zinput::kCtrl))
      EraseStroke(editor, p, x, y, record.lastX);
    else
      handled = 0;
    // The column stored here is the next stroke's previousX, so successive strokes join without a
    // gap however fast the pointer moves.
    record.lastX = x, record.lastY = y;
    return handled;
  }
  // Decided afresh by each step, so pressing or releasing Ctrl or Shift in mid-drag switches
  // between fine and absolute movement.
  record.fineMode = 0;
  DragStep(editor, event, record, x, y);
  if (record.fineMode) {
    // A fine step measures from lastX and lastY. When the cursor is put back there, the stored
    // position must stay as it is, or the next distance would be wrong; when it cannot be put
    // back, the position advances as in a normal drag.
    if ((x != record.lastX || y != record.lastY) && !WarpCursorBack(&editor, {record.lastX, record.lastY}, event))
      record.lastX = x, record.lastY = y;
  } else {
    record.lastX = x, record.lastY = y;
  }
  return 1;
}

// Applies one pointer move to the envelope. Cases that end in break reach NotifyEdit after the
// lock is released; an early return means nothing was edited and nothing is announced.
void ZEnvelopeGraph::DragStep(ZGraphEditor& editor, ZInputEvent& event, ZEnvelopeGraphPointer& record, int32_t x,
                              int32_t y) {
  const uint8_t mods = event.modifiers;
  const bool ctrl = (mods & zinput::kCtrl) != 0, fine = (mods & (zinput::kCtrl | zinput::kShift)) != 0;
  ZEnvelope& e = *envelope_;
  if (record.kind == kDragRubberBand) {
    bandCurrent[0] = PixelToX(editor, x, false);
    bandCurrent[1] = PixelToY(editor, y, false);
    return;
  }
  {
    ZLockGuard guard(e.lock, true, ZLockable::kExclusive);
    const int32_t n = e.Count();
    const int32_t i = record.index;
    // The envelope may have lost points since the last move, so the stored index is checked again
    // under the lock.
    if (i < 0 || i >= n) return;
    switch (record.kind) {
      case kDragCurvature: {
        if (i + 1 >= n) return;
        ZEnvelopePoint& a = e.Point(i);
        const ZEnvelopePoint& b = e.Point(i + 1);
        const uint8_t handles = EnvelopeModeHandles(a.type);
        // Each pixel is worth 0.005: moving up 20 pixels gives dY = 0.1. Both signs flip on a
        // rising segment. Fine mode below uses a tenth of that, 0.01 for the same 20 pixels.
        double dX = (record.lastX - x) * 0.005, dY = (record.lastY - y) * 0.005;
        if (b.y > a.y) dX = -dX, dY = -dY;
        if (fine) {
          record.fineMode = 1;
          if (handles & kModeHasX) a.cx += dX * 0.1;
          if (handles & kModeHasCurvature) a.c += dY * 0.1;
        } else if (handles & kModeRelative) {
          if (handles & kModeHasX) a.cx += dX;
          if (handles & kModeHasCurvature) a.c += dY;
        } else {
          // The pointer's place between the two points is mapped to -1..1. With a.x 0.2, b.x 0.6
          // and the pointer at 0.3, cx = 0.1 * 2 / 0.4 - 1 = -0.5. The tests skip 0 / 0; on a
          // segment of no width another pointer position gives an infinity, which ClampOr turns
          // into -1 or 1.
          const double xv = PixelToX(editor, x, false), yv = PixelToY(editor, y, false);
          if ((handles & kModeHasX) && (xv - a.x != 0 || a.x != b.x))
            a.cx = ClampOr((xv - a.x) * 2 / (b.x - a.x) - 1, -1, 1, a.cx);
          if ((handles & kModeHasCurvature) && (yv - a.y != 0 || a.y != b.y))
            a.c = ClampOr((yv - a.y) * 2 / (b.y - a.y) - 1, -1, 1, a.c);
        }
        // The relative and fine branches add without a bound, so the range is enforced here. A
        // value that is no number becomes 0.
        a.cx = ClampOr(a.cx, -1, 1, 0);
        a.c = ClampOr(a.c, -1, 1, 0);
        if ((a.flags & kPointSelected) && e.CountSelected() > 1)
          for (int32_t k = 0; k < n; ++k) {
            ZEnvelopePoint& o = e.Point(k);
            if (k != i && (o.flags & kPointSelected) && !IsLocked(o)) o.cx = a.cx, o.c = a.c;
          }
        break;
      }
      case kDragMoveLine: {
        if (i + 1 >= n) return;
        double d;
        // Fine movement of a line needs Ctrl; Shift alone leaves it absolute, unlike the point and
        // curvature drags. A pixel is worth 1e-4 of the visible height, so 10 pixels over a range
        // of 0..1 move it by 0.001.
        if (ctrl) {
          record.fineMode = 1;
          double x0, x1, y0, y1;
          GetVisibleRange(editor, x0, x1, y0, y1);
          d = (record.lastY - y) * 1e-4 * (y1 - y0);
        } else {
          // The previous step changed the points, so the segments are rebuilt before the curve is
          // read. The shift is the pointer's value less the curve's value at that x: a flat line
          // at 0.5 with the pointer at 0.55 rises by 0.05.
          RebuildSegments();
          const double v = evaluator.SegmentCount() > 0 ? evaluator.ValueAt(PixelToX(editor, x, e.snapToGridX != 0)) : 0;
          d = PixelToY(editor, y, e.snapToGridY != 0) - v;
        }
        if (d == d) {
          // An end locked in y stays put while the other moves, so the line tilts instead of
          // shifting.
          if (!e.Point(i).IsYLocked()) e.Point(i).y += d;
          if (!e.Point(i + 1).IsYLocked()) e.Point(i + 1).y += d;
        }
        e.Normalize();
        break;
      }
      case kDragSmoothLeft:
      case kDragSmoothRight: {
        ZEnvelopePoint& pt = e.Point(i);
        double left, right;
        GetSmoothingLimits(e, i, left, right);
        const double limit = record.kind == kDragSmoothLeft ? left : right;
        // A point without room to smooth keeps its smoothing.
        if (std::fabs(limit - pt.x) >= 1e-10) {
          const double old = record.kind == kDragSmoothLeft ? pt.smoothX1 : pt.smoothX2;
          // Smoothing is the share of the way from the point to its limit. With pt.x 0.5, the
          // right limit at 0.625 and the pointer at 0.55 it is 0.05 / 0.125 = 0.4. On the left
          // side both differences are negative, so the share is still positive; a pointer on the
          // wrong side of the point gives 0.
          const double s = ClampOr((PixelToX(editor, x, false) - pt.x) / (limit - pt.x), 0, 1, old);
          if (pt.flags & kPointLockSides)
            pt.smoothX1 = pt.smoothX2 = s;
          else if (record.kind == kDragSmoothLeft)
            pt.smoothX1 = s;
          else
            pt.smoothX2 = s;
        }
        if ((pt.flags & kPointSelected) && e.CountSelected() > 1)
          for (int32_t k = 0; k < n; ++k) {
            ZEnvelopePoint& o = e.Point(k);
            if (k != i && (o.flags & kPointSelected) && !IsLocked(o)) o.smoothX1 = pt.smoothX1, o.smoothX2 = pt.smoothX2;
          }
        break;
      }
      case kDragMovePoint:
      case kDragMoveSelection: {
        // Held by address because Normalize below may give the point another index; IndexOf then
        // looks it up again.
        ZEnvelopePoint* moved = &e.Point(i);
        if (IsLocked(*moved) || IsPinned(*moved)) return;
        const bool selection = record.kind == kDragMoveSelection;
        auto eachMoved = [&](auto&& fn) {
          if (!selection) {
            fn(*moved);
            return;
          }
          for (int32_t k = 0; k < n; ++k)
            if (e.Point(k).flags & kPointSelected) fn(e.Point(k));
        };
        // A fixed axis of the grabbed point stops that axis for the whole selection, since the
        // shift is derived from the grabbed point.
        const bool fixedX = (moved->flags & kPointFixedX) != 0, fixedY = (moved->flags & kPointFixedY) != 0;
        if (fine) {
          record.fineMode = 1;
          double x0, x1, y0, y1;
          GetVisibleRange(editor, x0, x1, y0, y1);
          if (!fixedX) {
            // The limit is worked out for the grabbed point alone, and the others take the same
            // step, which keeps their spacing.
            const double dx = Limited((x1 - x0) * (x - record.lastX) * 1e-4, moved->x, e.minX, e.maxX);
            eachMoved([&](ZEnvelopePoint& q) {
              if (!q.IsXLocked()) q.x += dx;
            });
          }
          if (!fixedY) {
            const double dy = Limited((y1 - y0) * (record.lastY - y) * 1e-4, moved->y, e.minY, e.maxY);
            eachMoved([&](ZEnvelopePoint& q) {
              if (!q.IsYLocked()) q.y += dy;
            });
          }
        } else {
          const bool alt = (mods & zinput::kAlt) != 0;
          // Alt turns snapping on for this step even when the envelope's own grid snapping is off.
          const double xv = PixelToX(editor, x, alt || e.snapToGridX), yv = PixelToY(editor, y, alt || e.snapToGridY);
          if (!fixedX && xv == xv) {
            if (!selection) {
              moved->x = xv;
            } else {
              // The pointer gives the grabbed point's new place; the selection needs the distance.
              // If the grabbed point is at 0.9, the pointer at 1.2 and maxX is 1, each movable
              // point shifts by 0.1.
              const double dx = Limited(xv - moved->x, moved->x, e.minX, e.maxX);
              eachMoved([&](ZEnvelopePoint& q) {
                if (!q.IsXLocked()) q.x += dx;
              });
            }
          }
          if (!fixedY && yv == yv) {
            if (!selection) {
              moved->y = yv;
            } else {
              const double dy = Limited(yv - moved->y, moved->y, e.minY, e.maxY);
              eachMoved([&](ZEnvelopePoint& q) {
                if (!q.IsYLocked()) q.y += dy;
              });
            }
          }
        }
        e.Normalize();
        // The drag must follow the point, not the slot: without this, passing a neighbour would
        // make the next move drag that neighbour.
        record.index = IndexOf(e, moved);
        break;
      }
      default:
        return;
    }
  }
  NotifyEdit(record);
}

void ZEnvelopeGraph::FinishDrag(ZGraphEditor& editor, ZEnvelopeGraphPointer& record, uint8_t modifiers) {
  const bool band = record.kind == kDragRubberBand;
  // Ends the drag whatever its kind, before the selection and the announcement are dealt with.
  record.index = -1;
  if (band) {
    ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
    if (!(modifiers & zinput::kShift)) envelope_->DeselectAll();
    // The band may be dragged in any direction, so its corners are put in ascending order per axis
    // before the comparison.
    if (bandStart[0] > bandCurrent[0]) std::swap(bandStart[0], bandCurrent[0]);
    if (bandStart[1] > bandCurrent[1]) std::swap(bandStart[1], bandCurrent[1]);
    for (int32_t i = 0; i < envelope_->Count(); ++i) {
      ZEnvelopePoint& pt = envelope_->Point(i);
      // The small margin lets a point lying exactly on the band's edge count as inside despite
      // rounding. Locked points are selected too.
      if (bandStart[0] <= pt.x + 1e-10 && pt.x <= bandCurrent[0] + 1e-10 && bandStart[1] <= pt.y + 1e-10 &&
          pt.y <= bandCurrent[1] + 1e-10)
        pt.flags |= kPointSelected;
    }
  }
  editor.Invalidate();
  // A rubber band leaves no announcement pending, since its steps return before NotifyEdit;
  // selecting points just repaints.
  if (record.deferredNotify) DeferredNotify(record);
}

int32_t ZEnvelopeGraph::OnWheel(ZGraphEditor& editor, ZInputEvent& event, int32_t x, int32_t y) {
  if ((event.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) || envelope_->drawingMode == kEnvelopeDrawing)
    return 0;
  bool leftSide = false;
  const int32_t hit = HitSmoothingRod(editor, false, x, y, leftSide);
  if (hit < 0) return 0;
  int32_t selected;
  {
    ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
    selected = envelope_->CountSelected();
    // Over the rod of a selected point the wheel changes the whole selection; over another rod it
    // changes that one point.
    const bool all = selected > 0 && (envelope_->Point(hit).flags & kPointSelected);
    const int32_t w = event.wheelDelta;
    // Whole notches of 120 count one step each, so 240 gives 2. Smaller deltas still give one step
    // in their direction: 30 gives 1 and -30 gives -1.
    const int32_t steps = std::abs(w) >= 120 ? w / 120 : (w > 0) - (w < 0);
    for (int32_t i = 0; i < envelope_->Count(); ++i) {
      ZEnvelopePoint& pt = envelope_->Point(i);
      if (all ? !(pt.flags & kPointSelected) : i != hit) continue;
      pt.smoothX1 = std::clamp(pt.smoothX1 + steps * 0.05, 0.0, 1.0);
      // With locked sides the right value is copied from the left one, so a difference between
      // them disappears at the first step.
      pt.smoothX2 = (pt.flags & kPointLockSides) ? pt.smoothX1 : std::clamp(pt.smoothX2 + steps * 0.05, 0.0, 1.0);
    }
  }
  NotifyPointChanged(selected < 2 ? hit : -1);
  editor.Invalidate();
  return 1;
}

int32_t ZEnvelopeGraph::OnKey(ZGraphEditor& editor, ZInputEvent& event) {
  if (event.key == zkey::kA && (event.modifiers & zinput::kCtrl)) {
    envelope_->SelectAll();
    editor.Invalidate();
    return 1;
  }
  if (event.key != zkey::kDelete || envelope_->CountSelected() == 0) return 0;
  {
    ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
    // Runs from the end so a removal does not shift the points still to be visited, and stops at
    // minPoints. With five free selected points and a minimum of 2, points 4, 3 and 2 go and the
    // first two stay.
    for (int32_t i = envelope_->Count() - 1; i >= 0 && envelope_->Count() > minPoints; --i) {
      const ZEnvelopePoint& pt = envelope_->Point(i);
      if ((pt.flags & kPointSelected) && !IsFixedOrLocked(pt)) envelope_->RemovePoint(i);
    }
    envelope_->Commit();
  }
  NotifyChanged();
  editor.Invalidate();
  return 1;
}

// --- insertion, deletion, strokes ---

void ZEnvelopeGraph::InsertPoint(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py, int32_t direction,
                                 bool onCurve) {
  if (!envelope_ || p < 0 || p >= kPointers) return;
  ZEnvelope& e = *envelope_;
  if (e.Count() >= maxPoints) return;
  // The new point may take its height from the curve when the click is near a line and y snapping
  // is off; otherwise the pointer's height counts.
  const bool onLine = onCurve && !e.snapToGridY && HitLine(editor, false, px, py) >= 0;
  {
    ZLockGuard guard(e.lock, true, ZLockable::kExclusive);
    const double x = PixelToX(editor, px, e.snapToGridX != 0);
    if (!(x == x)) return;
    // Finds the first point with a greater x, so a point at an equal x goes behind the existing
    // one: inserting 0.5 into 0.1, 0.5, 0.9 gives h = 2.
    int32_t h = 0;
    while (h < e.Count() && !(e.Point(h).x > x)) ++h;
    double y;
    if (onLine) {
      RebuildSegments();
      y = evaluator.SegmentCount() > 0 ? evaluator.ValueAt(x) : PixelToY(editor, py, false);
    } else {
      y = PixelToY(editor, py, e.snapToGridY != 0);
    }
    ZEnvelopePoint fresh(x, y, 0);
    if (e.drawingMode == kEnvelopeBells) fresh.smoothX1 = 0.5;
    // Options come from the left neighbour, or from the first point when the new one goes to the
    // front.
    if (h > 0)
      fresh.CopyOptions(e.Point(h - 1));
    else if (e.Count() > 0)
      fresh.CopyOptions(e.Point(0));
    const ZEnvelopePoint* added = &e.InsertPoint(h, fresh);
    e.Commit();
    int32_t i = IndexOf(e, added);
    // Makes the new point this pointer's drag. DrawStroke clears the index again, because a stroke
    // must not turn into a point drag.
    pointers[p].kind = kDragMovePoint;
    pointers[p].index = i;
    // Drop a neighbour that the new point leaves on a straight line, unless it is
    // held in place or the envelope is down to its least count.
    auto onStraight = [&](int32_t k, double ax, double ay, double bx, double by) {
      // Measured in pixels, so what counts as straight depends on the zoom. With neighbours at (0,
      // 100) and (20, 100), a point at row 100.3 is dropped and one at row 101 stays.
      const double col = ToPixelX(e.Point(k).x), row = ToPixelY(e.Point(k).y);
      const double run = bx - ax;
      if (std::fabs(run) < 1e-10) return false;
      return std::fabs(row - (ay + (by - ay) * (col - ax) / run)) < 0.5;
    };
    if (i >= 0 && e.Count() > minPoints) {
      // The neighbour ahead of the stroke is tested: the left one when moving left, the right one
      // when moving right. It needs a further point beyond it to form the line, so the envelope's
      // end points stay.
      if (direction < 0 && i > 1 && !IsFixedOrLocked(e.Point(i - 1)) &&
          onStraight(i - 1, ToPixelX(e.Point(i - 2).x), ToPixelY(e.Point(i - 2).y), px, py)) {
        e.RemovePoint(i - 1);
        // Removing the left neighbour moves the new point down one slot, and the record has to
        // follow.
        pointers[p].index = --i;
      } else if (direction > 0 && i < e.Count() - 2 && !IsFixedOrLocked(e.Point(i + 1)) &&
                 onStraight(i + 1, px, py, ToPixelX(e.Point(i + 2).x), ToPixelY(e.Point(i + 2).y))) {
        e.RemovePoint(i + 1);
      }
    }
  }
  editor.Invalidate();
  NotifyEdit(pointers[p]);
}

int32_t ZEnvelopeGraph::DeletePointAt(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py) {
  if (!envelope_ || p < 0 || p >= kPointers || envelope_->Count() <= minPoints) return 0;
  const int32_t hit = HitPoint(editor, p > 0, px, py);
  bool deleted = false;
  {
    ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
    // The hit was found before this lock was taken, so its index is checked against the count
    // again.
    if (hit >= 0 && hit < envelope_->Count() && !IsFixedOrLocked(envelope_->Point(hit))) {
      envelope_->RemovePoint(hit);
      envelope_->Commit();
      deleted = true;
    }
  }
  if (!deleted) return 0;
  NotifyEdit(pointers[p]);
  editor.Invalidate();
  return 1;
}

// Clears the columns passed since previousX and sets one point at the pointer. With g = 3, moving
// from 10 to 20 covers 11..23, moving from 20 to 10 covers 7..19, and a press at 20 covers 17..23.
// The previous column is left out so the point set there survives.
void ZEnvelopeGraph::DrawStroke(ZGraphEditor& editor, int32_t p, int32_t px, int32_t py, int32_t previousX) {
  if (!envelope_ || p < 0 || p >= kPointers) return;
  ZEnvelope& e = *envelope_;
  const int32_t g = Metric(editor, 3);
  int64_t lo, hi;
  if (previousX < px)
    lo = int64_t{previousX} + 1, hi = int64_t{px} + g;
  else if (previousX == px)
    lo = int64_t{px} - g, hi = int64_t{px} + g;
  else
    lo = int64_t{px} - g, hi = int64_t{previousX} - 1;
  if (e.snapToGridX) {
    // Both ends move to grid lines and then widen by one pixel, so truncation does not leave out a
    // point sitting on the line.
    lo = int64_t{Truncated(ToPixelX(PixelToX(editor, static_cast<double>(lo), true)))} - 1;
    hi = int64_t{Truncated(ToPixelX(PixelToX(editor, static_cast<double>(hi), true)))} + 1;
  }
  lo = std::max<int64_t>(lo, Truncated(ToPixelX(e.minX)));
  hi = std::min<int64_t>(hi, Truncated(ToPixelX(e.maxX)));
  bool kept = false;
  {
    ZLockGuard guard(e.lock, true, ZLockable::kExclusive);
    const double y = PixelToY(editor, py, e.snapToGridY != 0);
    for (int32_t i = e.Count() - 1; i >= 0; --i) {
      ZEnvelopePoint& pt = e.Point(i);
      const int64_t col = Truncated(ToPixelX(pt.x));
      if (col < lo || col > hi) continue;
      if (IsFixedOrLocked(pt) || e.snapToGridX) {
        // Points held in place take the stroke's level instead of giving way to it.
        if (!(pt.flags & kPointFixedY) && y == y) pt.y = y;
        // A point that stays in the span stands for the stroke, so no new one is inserted, even if
        // its own y is fixed and did not change.
        kept = true;
      } else if (e.Count() > minPoints) {
        e.RemovePoint(i);
      }
    }
    e.Commit();
    e.RemoveDuplicatePoints();
  }
  if (!kept && e.Count() < maxPoints) {
    InsertPoint(editor, p, px, py, px - previousX, false);
    // Back to no dragged point, so the next move continues as a stroke in OnMove.
    pointers[p].index = -1;
  }
  NotifyEdit(pointers[p]);
  editor.Invalidate();
}

// Removes the free points in the columns passed since previousX, down to minPoints. The pointer's
// height plays no part: points at any level in the span go.
void ZEnvelopeGraph::EraseStroke(ZGraphEditor& editor, int32_t p, int32_t px, int32_t, int32_t previousX) {
  if (!envelope_ || p < 0 || p >= kPointers) return;
  ZEnvelope& e = *envelope_;
  const int32_t g = Metric(editor, 3);
  int64_t lo, hi;
  if (previousX < px)
    lo = int64_t{previousX} + 1, hi = int64_t{px} + g;
  else if (previousX == px)
    lo = px, hi = int64_t{px} + g;
  else
    lo = int64_t{px} - g, hi = int64_t{previousX} - 1;
  bool deleted = false;
  {
    ZLockGuard guard(e.lock, true, ZLockable::kExclusive);
    for (int32_t i = e.Count() - 1; i >= 0 && e.Count() > minPoints; --i) {
      const int64_t col = Truncated(ToPixelX(e.Point(i).x));
      if (col < lo || col > hi || IsFixedOrLocked(e.Point(i))) continue;
      e.RemovePoint(i);
      deleted = true;
    }
    e.Commit();
  }
  // A stroke over empty or protected columns announces nothing.
  if (deleted) NotifyEdit(pointers[p]);
  editor.Invalidate();
}

// --- cursor ---

int32_t ZEnvelopeGraph::GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*&) {
  if (!envelope_) return -1;
  // The cursor follows pointer number 0 alone; touch contacts do not affect it.
  const ZEnvelopeGraphPointer& r = pointers[0];
  if (r.index >= 0) {
    if (r.fineMode) return 13;
    // Indexed by ZEnvelopeDragKind, so the entries must keep that enum's order, and a new kind
    // needs an entry and a higher bound below.
    static constexpr int32_t kByKind[7] = {0, 9, 9, 4, 11, 12, 12};
    return r.kind >= 0 && r.kind < 7 ? kByKind[r.kind] : 0;
  }
  const uint8_t mods = editor.GetKeyModifiers();
  if (mods & zinput::kAlt) return -1;
  if (envelope_->drawingMode == kEnvelopeDrawing) return 6;
  const int32_t x = windowPoint.x - editor.placement.origin.x, y = windowPoint.y - editor.placement.origin.y;
  ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
  // Same order and same exemptions for locked and pinned points as in OnPress, so the cursor
  // announces the drag that a plain press would start.
  int32_t i = HitPoint(editor, false, x, y);
  if (i >= 0 && !IsLocked(envelope_->Point(i)) && !IsPinned(envelope_->Point(i))) return 9;
  i = HitCurvatureHandle(editor, false, x, y);
  if (i >= 0 && !IsLocked(envelope_->Point(i))) return 4;
  bool leftSide = false;
  i = HitSmoothingRod(editor, false, x, y, leftSide);
  if (i >= 0 && !IsLocked(envelope_->Point(i))) return 12;
  i = HitLine(editor, false, x, y);
  if (i >= 0 && !IsLocked(envelope_->Point(i)) && !IsLocked(envelope_->Point(i + 1))) return 11;
  return (mods & zinput::kCtrl) ? 6 : 0;
}
