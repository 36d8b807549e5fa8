/*
 * Keeps a position between minimum_ and maximum_ so that a page of pageSize_ values fits behind
 * it, and turns mouse, wheel and key input into moves. Those moves go through MoveTo, which
 * clamps, repaints and notifies; SetRange and LoadState store raw values and let Normalise fit
 * them. Button events go to the style's painter, and the arrow length a is passed in rather than
 * kept here. ComputeThumb stores the thumb's pixels for OnTrackMouse and HitTest, so it has to run
 * again after position, range or size change.
 */
#include "gui/controls/scroll_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/data_item.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

ZScrollBar::ZScrollBar(ZControl* parent, const ZString& id, int32_t orientation, int32_t minimum, int32_t maximum,
                       int32_t position, int32_t pageSize)
    : ZControl(parent, id), pageSize_(pageSize), minimum_(minimum), maximum_(maximum) {
  flags.tabStop = false;
  SetOrientation(orientation == 1);
  flags.pressedLook = true;
  help.useParentHelp = true;
  layoutPlacement = 1;
  const int32_t old = position_;
  // Clamp reads the range and the page, which the initialiser list has already set.
  position_ = Clamp(position);
  if (position_ != old) Invalidate();
}

void ZScrollBar::SetOrientation(bool horizontal) {
  SetControlType(horizontal ? kHorizontalType : kVerticalType);
  layoutRatio = horizontal ? ZPoint{100, 0} : ZPoint{0, 100};
}

// The lower test first: with a page larger than the range the result may lie
// below the minimum. In 64 bits, so that position + page cannot wrap.
int32_t ZScrollBar::Clamp(int64_t p) const {
  if (p < minimum_) return minimum_;
  // With 0 to 99 and a page of 10 the last position is 90: 95 + 10 - 1 = 104 lies past 99, so 99 -
  // 10 + 1 is returned.
  if (p + pageSize_ - 1 > int64_t(maximum_)) return int32_t(int64_t(maximum_) - pageSize_ + 1);
  return int32_t(p);
}

int32_t ZScrollBar::Length() const { return IsHorizontal() ? placement.size.x : placement.size.y; }

int32_t ZScrollBar::SmallStep() const {
  // A page of 100 steps by 6; a page below 32 steps by 1, so a step is never zero.
  const int32_t q = pageSize_ / 16;
  return q < 2 ? 1 : q;
}

bool ZScrollBar::MoveTo(int64_t wanted, bool notify) {
  const int32_t p = Clamp(wanted);
  if (p == position_) return false;
  // Stored before the handlers run, so they read the new position.
  position_ = p;
  Invalidate();
  if (notify) ExecuteOnChange(this);
  return true;
}

bool ZScrollBar::SetPosition(int32_t position, bool notify) { return MoveTo(position, notify); }

void ZScrollBar::Normalise() {
  const int64_t size = int64_t(maximum_) - minimum_ + 1;
  // The page is fitted first because the position's upper limit depends on it. An inverted range
  // ends with a page of 1, the position at the minimum and the bar disabled.
  pageSize_ = int32_t(std::max<int64_t>(std::min<int64_t>(pageSize_, size), 1));
  int64_t p = std::min<int64_t>(position_, int64_t(maximum_) - pageSize_ + 1);
  position_ = int32_t(std::max<int64_t>(p, minimum_));
  // Enabled only when there is somewhere to scroll: 0 to 99 with a page of 100 is disabled, with a
  // page of 99 it has positions 0 and 1.
  SetEnabled(int64_t(maximum_) >= int64_t(minimum_) + pageSize_);
}

void ZScrollBar::SetRange(int32_t minimum, int32_t maximum, int32_t position, int32_t pageSize, bool notify) {
  minimum_ = minimum;
  maximum_ = maximum;
  pageSize_ = pageSize;
  position_ = position;
  Normalise();
  Invalidate();
  // Unlike MoveTo, this notifies even when the values are the same as before.
  if (notify) ExecuteOnChange(this);
}

void ZScrollBar::Reset(bool notify) {
  position_ = 0;
  pageSize_ = 100;
  minimum_ = 0;
  maximum_ = 100;
  // Set directly, as Normalise would enable these values: 0 to 100 holds 101 of them, one more
  // than the page.
  SetEnabled(false);
  Invalidate();
  if (notify) ExecuteOnChange(this);
}

void ZScrollBar::EnsureVisible(int32_t from, int32_t to, bool notify) {
  if (from >= position_ && int64_t(to) <= int64_t(position_) + pageSize_) return;
  // The end is exclusive. At position 0 with a page of 10, 12 to 15 moves to 5, just far enough; a
  // span that lies before the position or fills the page is shown from its start.
  const bool fromFirst = from < position_ || int64_t(to) - from >= pageSize_;
  MoveTo(fromFirst ? int64_t(from) : int64_t(to) - pageSize_, notify);
}

void ZScrollBar::PageBack(bool notify) { MoveTo(int64_t(position_) - pageSize_, notify); }
void ZScrollBar::PageForward(bool notify) { MoveTo(int64_t(position_) + pageSize_, notify); }
void ZScrollBar::GoToStart(bool notify) { MoveTo(minimum_, notify); }
void ZScrollBar::GoToEnd(bool notify) { MoveTo(int64_t(maximum_) - pageSize_ + 1, notify); }

// --- the style's side ------------------------------------------------------------

void ZScrollBar::ComputeThumb(int32_t a, int32_t minimumThumb) {
  // The offset of the last pixel between the arrows: a length of 120 with arrows of 10 gives 99.
  // With 0 to 99, a page of 10 and position 0, the thumb then covers pixels 10 to 20.
  const double track = double(Length()) - 2.0 * a - 1.0;
  if (track < 0) {
    // No room between the arrows: no thumb to paint or grab.
    thumbStart_ = 0;
    thumbEnd_ = -1;
    return;
  }
  double s = 0, e = 1;
  if (maximum_ >= minimum_) {
    const double size = double(maximum_) - minimum_ + 1;
    s = std::clamp((double(position_) - minimum_) / size, 0.0, 1.0);
    e = std::clamp((double(position_) + pageSize_ - minimum_) / size, 0.0, 1.0);
  }
  s *= track;
  e *= track;
  const double length = e - s + 1;
  // A short thumb grows equally at both ends, then is pushed back inside the track by the two
  // tests below. If the minimum exceeds the track, the thumb is cut to the track.
  if (length < minimumThumb) {
    const double g = (minimumThumb - length) / 2;
    s -= g;
    e += g;
  }
  if (s < 0) {
    e -= s;
    s = 0;
  }
  if (e > track) {
    s -= e - track;
    e = track;
  }
  s = std::max(s, 0.0);
  thumbStart_ = a + int32_t(std::nearbyint(s));
  thumbEnd_ = a + int32_t(std::nearbyint(e));
}

void ZScrollBar::DragTo(int32_t c, int32_t a) {
  // A negative offset means that no thumb is held, so merely moving over it changes nothing.
  if (dragOffset_ < 0) {
    dragOffset_ = -1;
    return;
  }
  // The pixels between the arrows map onto the range; without any there is nothing
  // to divide by.
  const int64_t track = int64_t(Length()) - 2 * int64_t(a);
  if (track <= 0) return;
  const double size = double(maximum_) - minimum_ + 1;
  // Subtracting the grab offset keeps the same point of the thumb under the pointer. With a track
  // of 100, arrows of 10 and 0 to 99, c = 45 grabbed at 5 gives 30.
  const double wanted = minimum_ + std::trunc((double(c) - (double(dragOffset_) + a)) * size / double(track));
  // The bounds stay inside 64 bits with room for the page that Clamp adds.
  MoveTo(int64_t(std::clamp(wanted, -9.2e18, 9.2e18)), true);
}

void ZScrollBar::OnTrackMouse(int32_t a, const ZInputEvent& r) {
  const int32_t length = Length();
  const int32_t along = IsHorizontal() ? r.x - placement.origin.x : r.y - placement.origin.y;
  const int32_t c = std::clamp(along, 0, std::max(length - 1, 0));
  auto grabbed = [&] {
    if (r.type == zinput::kMouseMove) {
      DragTo(c, a);
    } else if (r.type == zinput::kLeftUp) {
      dragOffset_ = -1;
      dragging_ = false;
    } else if (r.type == zinput::kLeftDown) {
      // Only a thumb that exists can be grabbed.
      if (length - 2 * int64_t(a) <= 0) return;
      dragOffset_ = c - thumbStart_;
      dragging_ = true;
    }
  };
  // Tested before the zones, so a drag that crosses an arrow or leaves the bar goes on moving the
  // thumb.
  if (dragging_) return grabbed();
  if (c < a) {
    if (r.type == zinput::kLeftDown) MoveTo(int64_t(position_) - SmallStep(), true);
  } else if (c > length - a) {
    if (r.type == zinput::kLeftDown) MoveTo(int64_t(position_) + SmallStep(), true);
  } else if (thumbStart_ <= c && c <= thumbEnd_) {
    grabbed();
  } else {
    dragOffset_ = -1;
    if (r.type == zinput::kLeftDown) c < thumbStart_ ? PageBack(true) : PageForward(true);
  }
}

// The point is relative to the bar, whereas OnTrackMouse subtracts the origin itself. During a
// drag the answer is 9 wherever the point lies.
int32_t ZScrollBar::HitTest(int32_t a, ZPoint point) const {
  const int32_t c = IsHorizontal() ? point.x : point.y;
  if (dragging_ || (thumbStart_ <= c && c <= thumbEnd_)) return 9;
  if (c < a || c > Length() - a) return 4;
  return 0;
}

// --- records -----------------------------------------------------------------------

int32_t ZScrollBar::OnEvent(ZInputEvent& r) {
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this);
  switch (r.type) {
    case zinput::kLeftDown:
    case zinput::kLeftUp:
      if (painter) painter->ScrollBarMouse(this, r);
      return 1;
    case zinput::kMouseMove:
      // The button went up outside the bar's view.
      if (dragging_ && r.contact <= 0 && !(r.modifiers & (zinput::kLeftButton | zinput::kRightButton))) {
        dragOffset_ = -1;
        dragging_ = false;
      }
      if (leftPressed) {
        if (painter) painter->ScrollBarMouse(this, r);
        return 1;
      }
      break;
    case zinput::kMouseWheel: {
      const int32_t d = r.wheelDelta;
      // A delta below 120 counts as one whole notch, so -30 gives -1, while 240 gives 2.
      const double notches = std::abs(d) > 119 ? d / 120.0 : double((d > 0) - (d < 0));
      const auto amount = int64_t(std::nearbyint(notches * SmallStep()));
      MoveTo(IsHorizontal() ? int64_t(position_) + amount : int64_t(position_) - amount, true);
      return 1;
    }
    case zinput::kKeyDown:
      switch (r.key) {
        case 33: PageBack(true); return 1;
        case 34: PageForward(true); return 1;
        case 35: GoToEnd(true); return 1;
        case 36: GoToStart(true); return 1;
        case 37:
        case 40: MoveTo(int64_t(position_) + SmallStep(), true); return 1;
        case 38:
        case 39: MoveTo(int64_t(position_) - SmallStep(), true); return 1;
        default: break;
      }
      break;
    case zinput::kKeyUp:
      // Releases of the keys handled above are consumed too, so ZControl does not see half a key
      // stroke.
      if (r.key >= 33 && r.key <= 40) return 1;
      break;
    default:
      break;
  }
  return ZControl::OnEvent(r);
}

int32_t ZScrollBar::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  (void)custom;
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this);
  return painter ? painter->ScrollBarHitTest(this, point) : 0;
}

// --- definitions and state -----------------------------------------------------------

void ZScrollBar::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  SetOrientation(!node.GetAttributeFlag(ZHashedKey("vertical"), true));
  // An absent attribute leaves the present value. The position is named "position" here but "pos"
  // in the saved state.
  if (node.HasAttribute(ZHashedKey("mmin"))) minimum_ = node.GetAttributeInt(ZHashedKey("mmin"), minimum_);
  if (node.HasAttribute(ZHashedKey("mmax"))) maximum_ = node.GetAttributeInt(ZHashedKey("mmax"), maximum_);
  if (node.HasAttribute(ZHashedKey("pagesize"))) pageSize_ = node.GetAttributeInt(ZHashedKey("pagesize"), pageSize_);
  if (node.HasAttribute(ZHashedKey("position"))) position_ = node.GetAttributeInt(ZHashedKey("position"), position_);
}

bool ZScrollBar::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  item.SetAttribute(ZHashedKey("mmin"), ZVariant(minimum_));
  item.SetAttribute(ZHashedKey("mmax"), ZVariant(maximum_));
  item.SetAttribute(ZHashedKey("pos"), ZVariant(position_));
  item.SetAttribute(ZHashedKey("pagesize"), ZVariant(pageSize_));
  return true;
}

void ZScrollBar::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  pageSize_ = item.GetAttributeInt(ZHashedKey("pagesize"), pageSize_);
  position_ = item.GetAttributeInt(ZHashedKey("pos"), position_);
  maximum_ = item.GetAttributeInt(ZHashedKey("mmax"), maximum_);
  minimum_ = item.GetAttributeInt(ZHashedKey("mmin"), minimum_);
  // Runs once all four values are in, so the position is fitted to the loaded range and not to the
  // old one; no change handler is called.
  Normalise();
  Invalidate();
}
