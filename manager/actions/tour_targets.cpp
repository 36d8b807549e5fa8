/*
 * Scrolls an area until a control inside it shows, and later puts the scroll bars back. Reveal
 * compares the bar positions before and after the scroll, and only the first scroll that moves a
 * bar is remembered for Restore.
 */
#include "manager/actions/tour_targets.h"

#include "gui/controls/scroll_bar.h"
#include "gui/controls/scroller_container.h"

namespace {

bool Showing(ZControl* c) {
  return c != nullptr && c->placement.size.x > 0 && c->placement.size.y > 0 && c->IsVisibleInTree(true);
}

int32_t PositionOf(ZScrollBar* bar) { return bar != nullptr ? bar->Position() : 0; }

}  // namespace

bool TourTargetScroll::Reveal(ZControl*) {
  ZScrollerContainer* area = *area_;
  ZControl* control = *control_;
  if (!Showing(area) || !Showing(control)) return false;
  const int32_t x = PositionOf(area->HorizontalBar()), y = PositionOf(area->VerticalBar());
  area->ScrollIntoView(control, {0, 0, control->placement.size.x - 1, control->placement.size.y - 1});
  // A repeated call still scrolls, but the saved positions stay those from before the first move.
  if (scrolled_) return false;
  if (x == PositionOf(area->HorizontalBar()) && y == PositionOf(area->VerticalBar())) return false;
  scrolled_ = true;
  x_ = x;
  y_ = y;
  return true;
}

void TourTargetScroll::Restore(ZControl*) {
  if (!scrolled_) return;
  scrolled_ = false;
  // The area may be gone since; its pointer then reads null.
  ZScrollerContainer* area = *area_;
  if (area == nullptr) return;
  if (ZScrollBar* h = area->HorizontalBar()) h->SetPosition(x_, true);
  if (ZScrollBar* v = area->VerticalBar()) v->SetPosition(y_, true);
}
