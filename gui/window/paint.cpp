/*
 * Turns the invalidations gathered on a window's controls into drawing, in two passes. The first
 * runs under the repaint mutex and gives each shown control the rectangle it has to paint, in its
 * own coordinates; the second draws the tree, a parent before its children, through the window
 * painter. One painter draws straight into the target, the other into a bitmap per control that it
 * then copies to the target. Overlays are drawn on top.
 */
#include <algorithm>
#include <mutex>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/offset_drawer.h"
#include "gui/window/control.h"
#include "gui/window/rects_p.h"
#include "gui/window/style.h"
#include "gui/window/window_painter.h"

using kv::gui_internal::Intersect;
using kv::gui_internal::Union;


// True lets the painter go on to the content, so a control without a style or a style painter
// still shows its content, while false from the style's painter suppresses it.
bool ZControl::PaintFrame(ZDrawer& drawer) {
  ZStyle* style = Style();
  ZStyleWindowPainter* painter = style ? style->GetWindowPainter(Window()) : nullptr;
  return painter ? painter->PaintFrame(this, drawer) : true;
}

// Hands the pending area over to this paint and passes the overlapping part down to each shown
// child. Edges are inclusive: a 3 by 2 child at {2, 2} covers {2, 2, 4, 3}, so a parent rectangle
// of {0, 0, 3, 3} meets it in {2, 2, 3, 3}, which the child gets as {0, 0, 1, 1}.
void ZControl::ComputePaintRects(const ZRect* rect) {
  paint_.paintFlag = paint_.pendingFlag;
  paint_.paintRect = paint_.pendingRect;
  if (rect) {
    paint_.paintFlag = true;
    paint_.paintRect = Union(paint_.paintRect, *rect);
  }
  for (ZControl* child : children_) {
    ZPoint cs = child->EffectiveSize();
    if (cs.x <= 0 || cs.y <= 0 || !child->IsShownInTree()) {
      child->paint_.pendingFlag = child->paint_.paintFlag = false;
      child->paint_.pendingRect = ZRect();
      continue;
    }
    ZPoint at = child->PlacedPosition();
    ZRect r{at.x, at.y, at.x + cs.x - 1, at.y + cs.y - 1};
    ZRect part = paint_.paintFlag ? Intersect(r, paint_.paintRect) : ZRect();
    if (part.IsEmpty()) {
      // The child or one of its descendants may still have a pending area of its own, so it is
      // visited all the same.
      child->ComputePaintRects(nullptr);
    } else {
      ZRect moved = part.Moved(-at.x, -at.y);
      child->ComputePaintRects(&moved);
    }
  }
  paint_.pendingFlag = false;
  paint_.pendingRect = ZRect();
}

void ZControl::PaintTree(ZDrawer& target) {
  ZPoint s = EffectiveSize();
  if (s.x <= 0 || s.y <= 0 || !IsShownInTree()) return;
  ZWindowPainter* wp = window_->windowPainter_;
  if (auto* painter = Style() ? Style()->GetWindowPainter(Window()) : nullptr) painter->PrepareForPaint(this);
  paint_.paintMarkCopy = paint_.paintMark;
  if (wp) {
    // Only the window itself takes this branch; its children go by the rectangles computed before.
    if (IsWindow() && paint_.repaintAll) {
      if (!placement.visibleRect.IsEmpty()) wp->PaintControl(this, placement.visibleRect, target);
    } else if (paint_.paintFlag) {
      ZRect r = Intersect(placement.visibleRect, paint_.paintRect);
      if (!r.IsEmpty()) wp->PaintControl(this, r, target);
    }
  }
  paint_.paintMark = paint_.paintMarkCopy;
  for (ZControl* child : children_) child->PaintTree(target);
}

void ZControl::PerformPaintDispatch(ZDrawer& target) {
  try {
    {
      // The mutex is not recursive and is released before PaintTree, so painting code can take it
      // again, and what becomes pending meanwhile is left for the next paint.
      std::lock_guard<std::mutex> hold(RepaintMutex());
      // A window that repaints whole repaints its children whole as well: their
      // flags from an earlier partial paint would leave them unpainted.
      if (!paint_.repaintAll) {
        ComputePaintRects(nullptr);
      } else {
        ZPoint s = EffectiveSize();
        ZRect whole{0, 0, s.x - 1, s.y - 1};
        ComputePaintRects(&whole);
      }
    }
    PaintTree(target);
    if (paintHelper && window_->windowPainter_) window_->windowPainter_->FinishPaint(this, target);
  } catch (const ZException&) {
    // A failing control ends this paint; the next invalidation paints again.
  } catch (...) {
    ReportSystemExceptionIn("ZControl::PerformPaintDispatch");
  }
}

void ZDirectWindowPainter::PaintControl(ZControl* control, const ZRect& rect, ZDrawer& target) {
  if (control->IsControlType(ZControlType::kEmpty)) return;
  ZRect saved = target.GetClipRect();
  ZOffsetDrawer drawer(&target, control->placement.origin, control->MakeStyleContext());
  drawer.SetClipRect(rect);  // the offset drawer moves it into window coordinates
  if (control->PaintFrame(drawer) && !control->IsCollapsed()) control->PaintContent(drawer);
  target.SetClipRect(saved);
}

namespace {

// The offset of a control from the nearest ancestor that keeps a bitmap (the first
// whose type is not "empty"), in that ancestor's coordinates.
ZControl* SurfaceAncestor(ZControl* c, ZPoint& offset) {
  // A control at {2, 1} in an empty one at {5, 0} gets {7, 1}, since the walk passes over the
  // empty one and goes on to its parent.
  offset = {0, 0};
  while (ZControl* parent = c->Parent()) {
    ZPoint at = c->PlacedPosition();
    offset = {offset.x + at.x, offset.y + at.y};
    if (!parent->IsControlType(ZControlType::kEmpty)) return parent;
    c = parent;
  }
  return nullptr;
}

}  // namespace

void ZBitmapWindowPainter::PaintControl(ZControl* control, const ZRect& rect, ZDrawer& target) {
  if (control->IsControlType(ZControlType::kEmpty)) return;
  ZBitmap& bitmap = control->GetControlBitmap();
  ZPoint offset;
  if (ZControl* below = control->Parent() ? SurfaceAncestor(control, offset) : nullptr) {
    ZHashSet::Slot* slot = below->cacheSlots.Find(kControlBitmapTag);
    if (slot) {
      // Ancestors paint first, so this bitmap already holds what lies under the control; without
      // the copy, a control that leaves pixels open would show its own old ones.
      const ZBitmap& background = static_cast<ZControlBitmapSlot*>(slot->value.AsObject())->bitmap;
      bitmap.CopyRect(rect, background, {rect.left + offset.x, rect.top + offset.y});
    }
  } else if (!control->Parent() && !control->IsControlType(ZControlType::kWindow) && clearsRoot) {
    bitmap.FillRect(rect, ZColor(0xFF000000u));
  }
  {
    ZDrawerToZBitmap drawer(bitmap, control->MakeStyleContext());
    drawer.SetClipRect(rect);
    if (control->PaintFrame(drawer) && !control->IsCollapsed()) control->PaintContent(drawer);
  }
  bitmap.ResetClipRect();
  ZRect saved = target.GetClipRect();
  ZRect dest = rect.Moved(control->placement.origin.x, control->placement.origin.y);
  target.SetClipRect(dest);
  target.BitBlt(dest, &bitmap, {rect.left, rect.top}, 255, zmode::kCopy);
  target.SetClipRect(saved);
  // The copy has just covered any overlay in this area, so the overlays are drawn again there.
  control->Window()->PaintOverlays(dest, target);
}

void ZDirectWindowPainter::FinishPaint(ZControl* control, ZDrawer& target) {
  // Stays empty when neither case applies, and PaintOverlays then draws nothing.
  ZRect r;
  if (control->IsWindow() && control->PaintState().repaintAll) {
    ZPoint s = control->EffectiveSize();
    r = {0, 0, s.x - 1, s.y - 1};
  } else if (drawsWholeWindow && control->PaintState().paintFlag) {
    r = Intersect(control->placement.visibleRect, control->PaintState().paintRect);
  }
  control->PaintOverlays(r, target);
}

void ZControl::PaintOverlays(const ZRect& rect, ZDrawer& target) {
  if (!IsWindow() || !paintHelper || rect.IsEmpty()) return;
  ZRect saved = target.GetClipRect();
  ZOffsetDrawer drawer(&target, placement.origin, MakeStyleContext());
  drawer.SetClipRect(rect);
  paintHelper->PaintOverlays(this, drawer, rect);
  target.SetClipRect(saved);
}

void ZBitmapWindowPainter::ReleaseResources(ZControl* control) {
  if (ZHashSet::Slot* slot = control->cacheSlots.Find(kControlBitmapTag)) slot->Free();
}
