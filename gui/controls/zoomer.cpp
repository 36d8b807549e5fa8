/*
 * Lets the user scroll and zoom a page, given by its position and size, within a range of doubles,
 * using a scroll bar and optional buttons. Position, page size and lock are reached through
 * pointers, which lead to the zoomer's own members, to a caller's variables or to those of a
 * linked zoomer. Changes are written there first; ApplyZoom then clamps them, moves the bar,
 * enables the buttons and, if asked, sends the change event. Children are made by the full
 * constructor or, for a zoomer built from a definition, by the first ReadAttributes.
 */
#include "gui/controls/zoomer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/content_ref.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/value_panels.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/object_layout.h"

namespace {

// The position has two keys: definitions give "position", while saved state uses "pos". The page
// size shares one key between both.
const ZHashedKey kMin("mmin"), kMax("mmax"), kPos("pos"), kPageSize("pagesize"), kPosition("position"),
    kMinPageSize("minpagesize"), kVertical("vertical");

// Stored doubles that are not finite would reach the bar's integer conversion.
bool ReadFinite(const ZDataItem& node, const ZHashedKey& key, double& out) {
  const ZVariant* v = node.FindAttribute(key);
  if (!v) return false;
  const double d = v->AsDouble();
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

// A double already clamped to the bar's range, or 0 when it is not a number.
int32_t ToBar(double v, double high) {
  // The negated test also catches NaN, for which every comparison is false.
  if (!(v >= 0)) return 0;
  if (v > high) v = high;
  return int32_t(v);
}

}  // namespace

// --- construction ---------------------------------------------------------------

ZZoomer::ZZoomer(ZControl* parent, const ZString& id, int32_t orientation, double minimum, double maximum,
                 int32_t buttons, double minimumPageSize)
    : ZControl(parent, id) {
  SetControlType(ZControlType::kEmpty);
  flags.tabStop = false;
  // Any orientation other than 1 is vertical.
  horizontal_ = orientation == 1;
  minimum_ = minimum;
  maximum_ = maximum;
  minimumPageSize_ = minimumPageSize;
  // Starts fully zoomed out: the page covers the whole range.
  ownPosition_ = minimum;
  ownPageSize_ = maximum - minimum;
  CreateScrollBar();
  CreateButtons(buttons);
  ApplyZoom(false);
}

// Makes no children, since the orientation is not known until ReadAttributes runs.
ZZoomer::ZZoomer(ZControl* parent) : ZControl(parent, ZString()) {
  SetControlType(ZControlType::kEmpty);
  flags.tabStop = false;
}

void ZZoomer::CreateScrollBar() {
  // The numbers are placeholders; ApplyZoom sets the real range.
  scrollBar_ = new ZScrollBar(this, ZString("ScrollBar"), horizontal_ ? 1 : 0, 0, 100, 0, 10);
  SetClientControl(scrollBar_);
  scrollBar_->changeEvent.Connect(this, &ZZoomer::OnScrollBarChanged);
}

ZButton* ZZoomer::CreateButton(const char* id, const char* icon, void (ZZoomer::*handler)(ZEventArgs32*),
                               bool* switched) {
  ZContentRef content;
  ZContentRef::FromIcon(content, StdIconNames().Find(ZString(icon)), 24);
  ZContent& c = content.MakeWritable();
  if (horizontal_) {
    c.borderX = 4;
    c.flags |= ZContent::kOwnBorderX;
  } else {
    c.borderY = 4;
    c.flags |= ZContent::kOwnBorderY;
  }
  auto* b = new ZButton(this, ZString(id), content);
  b->buttonClickEvent.Connect(this, handler);
  b->SetShowBackground(false);
  b->flags.tabStop = false;
  b->help.useParentHelp = true;
  b->layoutPlacement = 0;
  // A flag makes this a toggle that works on the bool itself. The button holds that pointer, so it
  // must be bound again whenever lock_ moves, as SetValue and Link do.
  if (switched) {
    b->state |= ZButton::kSwitchable;
    b->BindSwitchedFlag(switched);
    ZContentRef alternative = content;
    ZContent& a = alternative.MakeWritable();
    a.textColourIndex = 2;
    a.iconColourIndex = 2;
    b->SetAlternativeContent(alternative);
  }
  auto* layout = new ZSideLayout(this, horizontal_ ? ZSideLayout::kRight : ZSideLayout::kBottom);
  layout->AddControlAndResetPlacement(b);
  b->layoutParameter = 0;
  return b;
}

// Buttons left out of the mask are not created, which is why ApplyZoom tests each pointer.
void ZZoomer::CreateButtons(int32_t buttons) {
  if (buttons & kZoomDefaultButton)
    zoomDefaultButton_ = CreateButton("ZoomDefault", "zoomdefault", &ZZoomer::OnZoomDefaultButton, nullptr);
  if (buttons & kZoomOutButton) zoomOutButton_ = CreateButton("ZoomOut", "zoomout", &ZZoomer::OnZoomOutButton, nullptr);
  if (buttons & kZoomInButton) zoomInButton_ = CreateButton("ZoomIn", "zoomin", &ZZoomer::OnZoomInButton, nullptr);
  if (buttons & kLockButton) lockButton_ = CreateButton("ZoomLock", "lock", &ZZoomer::OnLockButton, lock_);
}

// --- bindings ---------------------------------------------------------------------

void ZZoomer::BindPosition(double* position) {
  // A bound double belongs to the caller and must outlive the binding; ApplyZoom clamps it in
  // place at once. Null goes back to the zoomer's own value as it last stood.
  position_ = position ? position : &ownPosition_;
  positionWritten_ = 1;
  ApplyZoom(false);
}

void ZZoomer::BindPageSize(double* pageSize) {
  pageSize_ = pageSize ? pageSize : &ownPageSize_;
  pageWritten_ = 1;
  ApplyZoom(false);
}

// Binds or sets the lock in one of three ways: an outside target is bound, copy writes value
// through the present pointer, and otherwise the zoomer returns to its own flag and ignores value.
// State is reapplied only if something changed.
void ZZoomer::SetValue(bool value, bool* target, bool copy, bool notify) {
  bool changed = false;
  bool* before = lock_;
  if (target && target != &ownLock_) {
    if (lock_ != target) {
      lock_ = target;
      lockWritten_ = 1;
      changed = true;
    }
  } else if (copy) {
    if (*lock_ != value) {
      *lock_ = value;
      lockWritten_ = 1;
      changed = true;
    }
  } else if (lock_ != &ownLock_) {
    lock_ = &ownLock_;
    lockWritten_ = 1;
    changed = true;
  }
  if (changed) ApplyZoom(notify);
  if (lockButton_) {
    lockButton_->BindSwitchedFlag(lock_);
    if (before != lock_) lockButton_->Invalidate();
  }
}

// --- the state ---------------------------------------------------------------------

void ZZoomer::ApplyZoom(bool notify) {
  const double span = maximum_ - minimum_;
  double& p = *pageSize_;
  double& x = *position_;
  // The smallest page wins if it exceeds the span. The argument order matters too: std::min
  // returns its first argument when p is NaN, so the page falls back to the span.
  p = std::max(minimumPageSize_, std::min(span, p));
  pageWritten_ = 1;
  x = std::max(minimum_, std::min(maximum_ - p, x));
  positionWritten_ = 1;
  // An almost empty range would divide by zero, so the scale is 1 instead.
  const double t = std::fabs(span) < 1e-10 ? 1.0 : 1.0 / span;
  if (scrollBar_) {
    // Maps the page to bar units, rounded and at least 1 so that a thumb remains. The bar counts
    // 0..kBarRange inclusive, hence the limits of kBarRange + 1.
    const double thumb = std::floor(std::max(p * t * kBarRange, 1.0) + 0.5);
    const int32_t length = ToBar(std::max(thumb, 1.0), double(kBarRange) + 1);
    const int32_t length1 = std::max(length, 1);
    const int32_t at = ToBar((x - minimum_) * t * kBarRange, double(kBarRange) + 1 - length1);
    // The bar's own normalising disables it once the thumb fills the range.
    scrollBar_->SetRange(0, kBarRange, at, length1, false);
  }
  const bool locked = *lock_;
  // The tiny term vanishes in ordinary sizes, leaving a plain "greater than"; it counts only when
  // the smallest page is about 0.
  if (zoomInButton_) zoomInButton_->SetEnabled(p > minimumPageSize_ + 2.3e-308 && !locked);
  // Zooming out and the default button share one condition: the page is below the full span and
  // not locked.
  const bool out = p < span - 2.3e-308 && !locked;
  if (zoomOutButton_) zoomOutButton_->SetEnabled(out);
  if (zoomDefaultButton_) zoomDefaultButton_->SetEnabled(out);
  if (notify) {
    ExecuteOnChange(this);
    if (linkedControl) linkedControl->Invalidate();
  }
}

// Writes through the bound pointers, so a caller's or linked zoomer's doubles change as well, and
// are clamped together at the end.
void ZZoomer::SetRange(double minimum, double maximum, double position, double pageSize, bool notify) {
  minimum_ = minimum;
  maximum_ = maximum;
  *position_ = position;
  positionWritten_ = 1;
  *pageSize_ = pageSize;
  pageWritten_ = 1;
  ApplyZoom(notify);
}

// The first zoomer takes over the pointers of the second, so the second's values win. These may be
// the second's own members, so it must outlive the first. The ranges are not shared, and binding
// one of them anew ends the sharing for that value.
void ZZoomer::Link(ZZoomer* zoomer, ZZoomer* other) {
  if (zoomer->position_ != other->position_) {
    zoomer->position_ = other->position_;
    zoomer->positionWritten_ = 1;
  }
  if (zoomer->pageSize_ != other->pageSize_) {
    zoomer->pageSize_ = other->pageSize_;
    zoomer->pageWritten_ = 1;
  }
  if (zoomer->lock_ != other->lock_) {
    zoomer->lock_ = other->lock_;
    zoomer->lockWritten_ = 1;
    if (zoomer->lockButton_) zoomer->lockButton_->BindSwitchedFlag(zoomer->lock_);
  }
  zoomer->changeEvent.Connect(other, &ZZoomer::OnLinkedChanged);
  other->changeEvent.Connect(zoomer, &ZZoomer::OnLinkedChanged);
}

// Must not notify: the two zoomers listen to each other, and an event from here would bounce
// between them.
void ZZoomer::OnLinkedChanged(ZEventArgs24*) {
  // The shared doubles changed under this zoomer: its bar follows them.
  ApplyZoom(false);
  Invalidate();
}

// --- zooming ---------------------------------------------------------------------

void ZZoomer::FireZoomEvent(ZEvent<ZEventArgs24>& event) {
  ZEventArgs24 args{nullptr, this, 0};
  event.ExecuteImmediately(&args);
}

// Zooms about the centre of the page and leaves the clamping to the caller.
void ZZoomer::ZoomStep(bool in) {
  double& p = *pageSize_;
  double& x = *position_;
  if (zoomerFlags & kZoomByEvents) {
    // With a page of 20 at 40 and a handler that sets the page to 10, the position becomes 45, so
    // the centre stays at 50. The handler must change the doubles bound at the start, as the
    // references do not follow a new binding.
    const double p0 = p, x0 = x;
    FireZoomEvent(in ? zoomInEvent : zoomOutEvent);
    // The owner set the new page; the centre stays where it was.
    x = x + (x0 + p0 / 2) - (x + p / 2);
  } else if (in) {
    // Moves before shrinking, as the shift needs the old page. With a factor of 0.5, 20 at 40
    // becomes 10 at 45.
    x = x + p * (1 - zoomFactor) / 2;
    p = p * zoomFactor;
  } else {
    // The reverse order undoes a zoom-in exactly: the page grows first, then the shift uses the
    // new size, so 10 at 45 returns to 20 at 40.
    p = p / zoomFactor;
    x = x - p * (1 - zoomFactor) / 2;
  }
  positionWritten_ = 1;
  pageWritten_ = 1;
}

void ZZoomer::ZoomIn(bool notify, bool force) {
  // The lock stops zooming unless the caller forces it; scrolling does not check it.
  if (*lock_ && !force) return;
  ZoomStep(true);
  ApplyZoom(notify);
}

void ZZoomer::ZoomOut(bool notify, bool force) {
  if (*lock_ && !force) return;
  ZoomStep(false);
  ApplyZoom(notify);
}

// Keeps the point x at the same fraction of the page. With a factor of 0.5, a page of 20 at 40 and
// x = 45, the result is 10 at 42.5, and x is still a quarter of the way in.
void ZZoomer::ZoomInAt(double x, bool notify, bool force) {
  if (*lock_ && !force) return;
  // Here the handler does all the work: no centring, clamping or change event follows.
  if (zoomerFlags & kZoomByEvents) {
    FireZoomEvent(zoomInEvent);
    return;
  }
  *position_ = x - (x - *position_) * zoomFactor;
  positionWritten_ = 1;
  *pageSize_ *= zoomFactor;
  ApplyZoom(notify);
}

void ZZoomer::ZoomOutAt(double x, bool notify, bool force) {
  if (*lock_ && !force) return;
  if (zoomerFlags & kZoomByEvents) {
    FireZoomEvent(zoomOutEvent);
    return;
  }
  *pageSize_ /= zoomFactor;
  *position_ = x - (x - *position_) / zoomFactor;
  positionWritten_ = 1;
  ApplyZoom(notify);
}

// Negative n moves towards the maximum, positive n towards the minimum. Each step is a sixteenth
// of the bar's page, at least 1, and the loop ends early once the bar refuses a position.
void ZZoomer::ScrollSteps(int32_t n, bool notify) {
  if (!scrollBar_) return;
  ZScrollBar& bar = *scrollBar_;
  // The smallest int32_t has no positive counterpart, so its count is capped instead of negated.
  const int32_t count = n < 0 ? -int64_t(n) > 0x7FFFFFFF ? 0x7FFFFFFF : -n : n;
  for (int32_t i = 0; i < count; ++i) {
    // Page and limits are read anew for each step, since a notified change may have altered the
    // bar.
    const int64_t step = std::max<int64_t>(1, bar.PageSize() / 16);
    const int64_t high = int64_t(bar.Maximum()) - bar.PageSize() + 1;
    int64_t p = bar.Position();
    p = n < 0 ? std::max<int64_t>(std::min(p + step, high), bar.Minimum())
              : std::min(std::max(p - step, int64_t(bar.Minimum())), high);
    if (!bar.SetPosition(int32_t(p), notify)) break;
  }
}

// --- handlers ---------------------------------------------------------------------

void ZZoomer::OnScrollBarChanged(ZEventArgs24*) {
  // Reverses the mapping in ApplyZoom, so a scrolled position is a multiple of the span divided by
  // kBarRange.
  constexpr double kInverse = 1.0 / kBarRange;
  *position_ = minimum_ + (maximum_ - minimum_) * (scrollBar_->Position() * kInverse);
  positionWritten_ = 1;
  ApplyZoom(true);
}

void ZZoomer::OnZoomDefaultButton(ZEventArgs32*) {
  // Checked again although the button is disabled while locked: a bound flag can change outside
  // without ApplyZoom having run.
  if (*lock_) return;
  *pageSize_ = maximum_ - minimum_;
  *position_ = minimum_;
  positionWritten_ = 1;
  pageWritten_ = 1;
  ApplyZoom(true);
}

void ZZoomer::OnZoomOutButton(ZEventArgs32*) { ZoomOut(true, false); }
void ZZoomer::OnZoomInButton(ZEventArgs32*) { ZoomIn(true, false); }
// The button toggles the bound flag itself; what remains is to refresh the other buttons, without
// a change event.
void ZZoomer::OnLockButton(ZEventArgs32*) { ApplyZoom(false); }

// --- definitions, state and help ------------------------------------------------------

void ZZoomer::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  // The orientation is the children's: it is read only while there are none.
  if (!scrollBar_) horizontal_ = !node.GetAttributeFlag(kVertical, true);
  // Attributes that are absent keep the present values, and nothing is clamped until all are read,
  // so a position is judged against the new range.
  ReadFinite(node, kMin, minimum_);
  ReadFinite(node, kMax, maximum_);
  ReadFinite(node, kMinPageSize, minimumPageSize_);
  if (ReadFinite(node, kPageSize, *pageSize_)) pageWritten_ = 1;
  if (ReadFinite(node, kPosition, *position_)) positionWritten_ = 1;
  // Only the first call builds the children; a later one just updates the values.
  if (!scrollBar_) {
    CreateScrollBar();
    CreateButtons(kAllButtons);
  }
  ApplyZoom(false);
}

// Saves the values behind the pointers, bound or not. The lock and the smallest page are not
// stored.
bool ZZoomer::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  item.SetAttribute(kMin, ZVariant(minimum_));
  item.SetAttribute(kMax, ZVariant(maximum_));
  item.SetAttribute(kPos, ZVariant(*position_));
  item.SetAttribute(kPageSize, ZVariant(*pageSize_));
  return true;
}

void ZZoomer::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  if (ReadFinite(item, kPageSize, *pageSize_)) pageWritten_ = 1;
  if (ReadFinite(item, kPos, *position_)) positionWritten_ = 1;
  ReadFinite(item, kMax, maximum_);
  ReadFinite(item, kMin, minimum_);
  // Clamping waits for all four values; done earlier, the old range could cut a position that fits
  // the new one.
  ApplyZoom(false);
}

// Adds to the base control's help, with one "controlitem" for each line, whichever buttons this
// zoomer has.
void ZZoomer::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Zoomer")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Zoomer provides a simple way to zoom and move in an enlargeable view. ")));
  for (const char* line :
       {"<control><img icon=zoomin> Plus button</control> zooms-in.",
        "<control><img icon=zoomout> Minus button</control> zooms-out.",
        "<control><img icon=zoomdefault> Zoom default button</control> zooms to the default ratio, which typically "
        "means full zoom-out.",
        "<control><img icon=lock> Lock button</control> locks the zoom ratio."})
    node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(line));
}

// --- the definition keys ----------------------------------------------------------------

namespace {

ZControl* Zoomer(ZControl* parent) { return new ZZoomer(parent); }

}  // namespace

// Makes the "zoomer" element known to definitions and also fills the slot through which values
// create their entry panels, so call it before either is needed.
void RegisterEditorControls() {
  static const ZElementCreatorRow rows[] = {
      {"zoomer", MakeCreator<Zoomer>},
  };
  SupplyElementCreators(rows);
  RegisterValuePanels();
}
