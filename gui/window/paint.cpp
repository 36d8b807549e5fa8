#include <algorithm>
#include <mutex>

#include "core/exception.h"
#include "graphics/core/offset_drawer.h"
#include "gui/window/control.h"
#include "gui/window/rects_p.h"

using kv::gui_internal::Intersect;
using kv::gui_internal::Union;


bool ZControl::PaintFrame(ZDrawer& drawer) {
  ZStyle* style = Style();
  ZStyleWindowPainter* painter = style ? style->GetWindowPainter() : nullptr;
  return painter ? painter->PaintFrame(this, drawer) : true;
}

void ZControl::ComputePaintRects(const ZRect* rect) {
  paintFlag = pendingFlag;
  paintRect = pendingRect;
  if (rect) {
    paintFlag = true;
    paintRect = Union(paintRect, *rect);
  }
  for (ZControl* child : children_) {
    if (child->size.x <= 0 || child->size.y <= 0 || !child->IsShownInTree()) {
      child->pendingFlag = child->paintFlag = false;
      child->pendingRect = ZRect();
      continue;
    }
    ZPoint at = child->managedByParent ? child->position
                                       : ZPoint{child->position.x + clientRect.left, child->position.y + clientRect.top};
    ZRect r{at.x, at.y, at.x + child->size.x - 1, at.y + child->size.y - 1};
    ZRect part = paintFlag ? Intersect(r, paintRect) : ZRect();
    if (part.IsEmpty()) {
      child->ComputePaintRects(nullptr);
    } else {
      ZRect moved = part.Moved(-at.x, -at.y);
      child->ComputePaintRects(&moved);
    }
  }
  pendingFlag = false;
  pendingRect = ZRect();
}

void ZControl::PaintTree() {
  if (size.x <= 0 || size.y <= 0 || !IsShownInTree()) return;
  ZWindowPainter* wp = window_->windowPainter_;
  if (wp) {
    if (IsWindow() && repaintAll) {
      if (!visibleRect.IsEmpty()) wp->PaintControl(this, visibleRect);
    } else if (paintFlag) {
      ZRect r = Intersect(visibleRect, paintRect);
      if (!r.IsEmpty()) wp->PaintControl(this, r);
    }
  }
  for (ZControl* child : children_) child->PaintTree();
}

void ZControl::PerformPaintDispatch() {
  try {
    {
      std::lock_guard<std::mutex> hold(RepaintMutex());
      if (!repaintAll) ComputePaintRects(nullptr);
    }
    PaintTree();
  } catch (...) {
    // A failing control ends this paint; the next invalidation paints again.
  }
}

void ZPendingRectPainter::PaintControl(ZControl* control, const ZRect& rect) {
  if (control->ControlType() == 0) return;
  auto* ws = g_nativeWindowSystemSlot.Get();
  ZDrawer* target = ws ? ws->GetWindowDrawer(control->Window()) : nullptr;
  if (!target) return;
  ZRect saved = target->GetClipRect();
  ZOffsetDrawer drawer(target, control->origin);
  drawer.SetClipRect(rect);  // the offset drawer moves it into window coordinates
  if (control->PaintFrame(drawer)) control->PaintContent(drawer);
  target->SetClipRect(saved);
}
