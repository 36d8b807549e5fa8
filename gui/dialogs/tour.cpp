// The tour engine: targets and revealers, navigation, highlight rectangles, the
// dimming overlay, the input filters and the tour window's placement.
#include "gui/dialogs/tour.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "graphics/core/drawer.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/tab_set.h"
#include "gui/dialogs/tour_window.h"
#include "gui/lists/list_item.h"
#include "gui/window/control_tree.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

// Static, so one setting is shared by all tours of the program.
bool ZTour::pinned = false;

namespace {

// Rectangles include their right and bottom edges: {0, 0, 0, 0} is one pixel, and emptiness needs
// an edge below its opposite, as here.
constexpr ZRect kEmpty{0, 0, -1, -1};

bool Empty(const ZRect& r) { return r.right < r.left || r.bottom < r.top; }
// Disjoint inputs give an inverted rectangle that Empty recognises: columns 0..4 and 10..14 yield
// left 10 and right 4.
ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Intersects(const ZRect& a, const ZRect& b) { return !Empty(Intersect(a, b)); }
ZRect Union(const ZRect& a, const ZRect& b) {
  // An empty side is left out, so a union can be seeded with kEmpty without drawing in the point
  // 0, 0.
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
bool Contains(const ZRect& outer, const ZRect& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}
bool Inside(const ZRect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Null when there is no ZWindows object; callers check for it.
ZNativeWindowSystemCore* WS() {
  ZWindows* w = ZWindows::Get();
  return w ? w->WindowSystem() : nullptr;
}

// Accepts null. A control with no area counts as hidden even if its visibility flags are set.
bool Showing(ZControl* c) {
  return c && c->placement.size.x > 0 && c->placement.size.y > 0 && c->IsVisibleInTree(true);
}

// The control's visible part in its window's coordinates.
ZRect VisiblePart(ZControl* c) {
  const ZRect& v = c->placement.visibleRect;
  if (Empty(v)) return kEmpty;
  // visibleRect is relative to the control, so its origin is added to reach window coordinates.
  const ZPoint o = c->placement.origin;
  return {o.x + v.left, o.y + v.top, o.x + v.right, o.y + v.bottom};
}

}  // namespace

// --- control lookups -----------------------------------------------------------------

bool ContainsControl(ZControl* control, ZControl* other) {
  if (!control || !other) return false;
  // other is compared as a pointer and never dereferenced, so a remembered pointer may be asked
  // about even after its control was destroyed.
  if (control == other) return true;
  for (ZControl* child : control->Children())
    if (ContainsControl(child, other)) return true;
  return false;
}

ZControl* FindInCaptionPanel(ZControl* control, const ZString& id) {
  if (!control) return nullptr;
  // Looks at direct children only, and the first caption panel decides: if the id is not in it,
  // the result is null.
  for (ZControl* child : control->Children())
    if (child->Id().EqualsNoCase(ZString("CaptionPanel"))) return child->FindControlById(id);
  return nullptr;
}

ZRect GetTabRectInWindow(ZTabSet* tabSet, ZTabSetTab* tab) {
  if (!tabSet || !tab || !Showing(tabSet)) return kEmpty;
  for (int32_t i = 0; i < tabSet->Count(); ++i) {
    // The tab is found by pointer, so one that has left the set ends in the empty rectangle below.
    if (tabSet->TabAt(i) != tab) continue;
    ZRect r = tabSet->GetTabRect(i);
    if (Empty(r)) return r;
    const ZPoint o = tabSet->placement.origin;
    return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
  }
  return kEmpty;
}

// --- the revealers -------------------------------------------------------------------

ZControl* ZTabPageRevealer::GetControl(ZControl*) { return *tab_ ? (*tab_)->page : nullptr; }

bool ZTabPageRevealer::AppliesTo(ZControl* mainWindow) {
  // Both pointers are read through tabSet_ and tab_ on each call, so a tab set or tab that is
  // still null simply makes the revealer inapplicable.
  return *tabSet_ && *tab_ && (*tabSet_)->Window() == mainWindow;
}

bool ZTabPageRevealer::Reveal(ZControl* mainWindow) {
  return AppliesTo(mainWindow) && SelectTab(*tabSet_, *tab_);
}

// Returns true only when this call both changed the selection and stored the old one. With tab 0
// selected, asking for tab 2 selects it, remembers 0 and returns true; asking for tab 1 next
// selects it but keeps the remembered 0 and returns false.
bool ZTabPageRevealer::SelectTab(ZTabSet* tabSet, ZTabSetTab* tab) {
  int32_t a = -1;
  for (int32_t i = 0; i < tabSet->Count(); ++i)
    if (tabSet->TabAt(i) == tab) a = i;
  if (a < 0) return false;
  // A selection outside the tabs, such as -1, is read as the nearest valid index.
  const int32_t b = tabSet->Count() > 0 ? std::clamp(tabSet->Selection(), 0, tabSet->Count() - 1) : 0;
  if (a != b) tabSet->SetSelection(ZIntSource::Value(a), true);
  if (a == b || rememberedSet_) return false;
  rememberedSet_ = tabSet;
  rememberedIndex_ = b;
  return true;
}

void ZTabPageRevealer::Restore(ZControl* mainWindow) {
  ZTabSet* set = rememberedSet_;
  const int32_t index = rememberedIndex_;
  // Forgotten before anything can fail, so a second Restore does nothing.
  rememberedSet_ = nullptr;
  rememberedIndex_ = -1;
  // Remembered pointers are used only while the window still holds that tab set:
  // it may have been destroyed since.
  if (!set || index < 0 || !ContainsControl(mainWindow, set)) return;
  const int32_t now = set->Count() > 0 ? std::clamp(set->Selection(), 0, set->Count() - 1) : 0;
  // The set may have lost tabs in the meantime; an index past the end is dropped.
  if (index != now && index < set->Count()) set->SetSelection(ZIntSource::Value(index), true);
}

ZRect ZTabPageRevealer::GetExtraRect(ZControl*) { return GetTabRectInWindow(*tabSet_, *tab_); }

ZControl* ZCollapsedRevealer::GetControl(ZControl*) { return Showing(*control_) ? *control_ : nullptr; }

bool ZCollapsedRevealer::AppliesTo(ZControl* mainWindow) {
  // True only while the control is collapsed, so a Reveal on an expanded one does nothing and
  // leaves nothing to undo.
  return *control_ && (*control_)->IsCollapsed() && (*control_)->Window() == mainWindow;
}

bool ZCollapsedRevealer::Reveal(ZControl* mainWindow) {
  if (!AppliesTo(mainWindow)) return false;
  ZCollapsedState expand;
  expand.takeValue = true;
  expand.value = 0;
  (*control_)->SetCollapsed(expand);
  // If the control was collapsed again during the tour it is expanded once more, but it is already
  // noted for restoring, so the answer is false.
  if (expanded_) return false;
  expanded_ = true;
  return true;
}

void ZCollapsedRevealer::Restore(ZControl* mainWindow) {
  if (!expanded_) return;
  expanded_ = false;
  ZControl* c = *control_;
  // A control that is collapsed already needs no restoring, and one that left the window must not
  // be touched.
  if (!c || c->IsCollapsed() || !ContainsControl(mainWindow, c)) return;
  ZCollapsedState collapse;
  collapse.takeValue = true;
  collapse.value = 1;
  c->SetCollapsed(collapse);
}

// --- painting helpers ----------------------------------------------------------------------

void PaintRectMinusRects(ZDrawer& drawer, const ZRect& rect, const std::vector<ZRect>& list, size_t from,
                         size_t skip, const ZColor& colour) {
  if (Empty(rect)) return;
  // Splits rect around the first listed rectangle that meets it and recurses with the later ones.
  // Taking {3, 3, 5, 5} out of {0, 0, 9, 9} leaves rows 0..2 and 6..9 at full width, plus columns
  // 0..2 and 6..9 of rows 3..5: 91 of 100 pixels. The pieces never overlap, which matters because
  // blending a pixel twice would change its shade.
  for (size_t k = from; k < list.size(); ++k) {
    const ZRect& e = list[k];
    if (k == skip || Empty(e) || !Intersects(e, rect)) continue;
    const int32_t top = std::max(rect.top, e.top), bottom = std::min(rect.bottom, e.bottom);
    // Where e reaches past an edge of rect, the strip on that side comes out inverted and the
    // check at the top drops it.
    PaintRectMinusRects(drawer, {rect.left, rect.top, rect.right, e.top - 1}, list, k + 1, skip, colour);
    PaintRectMinusRects(drawer, {rect.left, e.bottom + 1, rect.right, rect.bottom}, list, k + 1, skip, colour);
    PaintRectMinusRects(drawer, {rect.left, top, e.left - 1, bottom}, list, k + 1, skip, colour);
    PaintRectMinusRects(drawer, {e.right + 1, top, rect.right, bottom}, list, k + 1, skip, colour);
    return;
  }
  // Reached when no remaining rectangle cuts this piece.
  const ZRect clipped = Intersect(rect, drawer.GetClipRect());
  if (!Empty(clipped)) drawer.FillRectangle(clipped, colour, zmode::kAlphaBlend);
}

// --- the tour ---------------------------------------------------------------------------------

ZTour::ZTour(ZControl* mainWindow) : main_(mainWindow) { ticker_.tour = this; }

ZTour::~ZTour() {
  // An exception leaving a destructor would end the program. Stop also comes before the window is
  // destroyed, since it still uses it.
  try {
    Stop();
  } catch (const ZException&) {
  }
  if (window_) ZControl::Destroy(window_);
  window_ = nullptr;
}

ZTourStep* ZTour::AddStep(const ZString& title, const ZString& text) {
  auto step = std::make_unique<ZTourStep>();
  step->title = title;
  step->text = text;
  // Steps are held by unique_ptr, so the returned pointer stays valid when the vector grows.
  steps_.push_back(std::move(step));
  return steps_.back().get();
}

int32_t ZTour::Scaled(ZControl* window, int32_t value, bool vertical) const {
  ZStyleWindowPainter* p = window ? kv::gui_internal::PainterOf(window) : nullptr;
  return p ? p->ScaleValue(window, value, vertical) : value;
}

void ZTour::Fire(bool completed) {
  // The end is posted to the main queue, not run inside the call, with 1 for a completed tour and
  // 0 for one broken off.
  ZEventArgs24 args{nullptr, nullptr, completed ? 1 : 0};
  endedEvent.Post(&g_mainEventQueue, args);
}

void ZTour::StopAndFire(bool completed) {
  Stop();
  Fire(completed);
}

void ZTour::Start(int32_t index) {
  // Nothing to show: a running tour counts as completed, and one not yet started ends without an
  // event.
  if (steps_.empty()) {
    if (running_) StopAndFire(true);
    return;
  }
  // Set up once per run; Start on a running tour only jumps to the given step.
  if (!running_) {
    running_ = true;
    highlights_.clear();
    main_->inputEvent.Connect(this, &ZTour::OnMainWindowMouse);
    main_->paintHelper = this;
    main_->Invalidate();
    ticker_.Start(kTickMs);
    if (!window_) {
      window_ = new ZTourWindow(main_, this);
      window_->closeEvent.Connect(this, &ZTour::OnTourWindowClosed);
    }
    // Sized once per run and indexed by step number from then on, so the step list must not grow
    // while the tour runs.
    available_.assign(steps_.size(), 0);
    for (size_t i = 0; i < steps_.size(); ++i) available_[i] = IsStepAvailable(int32_t(i)) ? 1 : 0;
  }
  GoToStep(index, +1);
}

void ZTour::Stop() {
  if (!running_) return;
  // Cleared first, so that handlers called during the teardown see a stopped tour and do not stop
  // it again.
  running_ = false;
  ticker_.Stop();
  main_->inputEvent.RemoveReceiver(this);
  // Another helper may have been installed since; only the tour's own is removed.
  if (main_->paintHelper == this) main_->paintHelper = nullptr;
  main_->Invalidate();
  SetOverlaidWindow(nullptr);
  highlights_.clear();
  if (windowShown_ && window_) {
    windowShown_ = false;
    window_->DestroyWindow();
    ZTopLevel::SetOwner(window_, nullptr);
  }
  // Scrolled after the revealers acted, so put back before they are undone.
  RestoreScrollPositions();
  // Undone in reverse order, so a later change is taken back before the one it was built on. One
  // failing entry does not keep the others from being restored.
  for (auto it = revealed_.rbegin(); it != revealed_.rend(); ++it) {
    try {
      (*it)->Restore(main_);
    } catch (const ZException&) {
    }
  }
  revealed_.clear();
}

bool ZTour::IsStepAvailable(int32_t index) {
  if (index < 0 || index >= StepCount()) return false;
  ZTourStep* step = steps_[index].get();
  // A step without targets points at nothing and can be shown at any time.
  if (step->targets.empty()) return true;
  std::vector<ZRect> rects;
  ComputeHighlightRects(index, rects);
  if (!rects.empty()) return true;
  // No target is visible now, so the step counts if a target can act itself or if its control
  // could be brought into view.
  for (auto& t : step->targets) {
    if (t->AppliesTo(main_)) return true;
    if (ZControl* c = t->GetControlAny(main_))
      if (CanRevealControl(step, c)) return true;
  }
  return false;
}

bool ZTour::CanRevealControl(ZTourStep* step, ZControl* control) {
  if (!control || control->Window() != main_) return false;
  std::vector<ZControl*> revealed;
  for (auto& r : step->revealers)
    if (ZControl* c = r->GetRevealedControl(main_)) revealed.push_back(c);
  for (auto& t : step->targets)
    if (ZControl* c = t->GetRevealedControl(main_)) revealed.push_back(c);
  if (control == main_) return true;
  auto listed = [&](ZControl* c) { return std::find(revealed.begin(), revealed.end(), c) != revealed.end(); };
  // Each hidden control on the way up to the main window must be one that the step reveals, or a
  // direct child of one. A hidden page that a revealer lists passes; a hidden group two levels
  // below it fails the step.
  for (ZControl* c = control; c && c != main_; c = c->Parent()) {
    if (c->IsVisible()) continue;
    if (!listed(c) && !listed(c->Parent())) return false;
  }
  return true;
}

void ZTour::GoToStep(int32_t index, int32_t direction) {
  if (!running_) return;
  // Skips unavailable steps in the given direction. Going back from 3 with step 2 unavailable
  // tries 2, then 1. Running below 0 leaves the current step in place, while running past the end
  // completes the tour.
  for (;;) {
    if (index < 0) return;
    if (index >= StepCount()) {
      StopAndFire(true);
      return;
    }
    const uint8_t now = IsStepAvailable(index) ? 1 : 0;
    // Availability can change during the tour, so the steps passed here are brought up to date for
    // the count below.
    if (available_[index] != now) available_[index] = now;
    if (now) break;
    index += direction;
  }
  current_ = index;
  ZTourStep* step = steps_[index].get();
  // What earlier steps revealed is undone before this step reveals its own, so a restore cannot
  // hide a target just shown.
  RestoreUnneededRevealers(step);
  for (auto& r : step->revealers) RevealEntry(r.get());
  for (auto& t : step->targets) RevealEntry(t.get());
  ScrollTargetIntoView();

  // Counts available steps only. With availability 1, 0, 1, 1 and index 2, total is 3 and before
  // is 1, so this is neither the first nor the last step.
  int32_t before = 0, total = 0;
  bool last = true;
  for (int32_t i = 0; i < StepCount(); ++i) {
    if (!available_[i]) continue;
    ++total;
    if (i < index) ++before;
    if (i > index) last = false;
  }
  window_->ShowStep(step, before, total, before == 0, last);

  // A pinned window keeps its place across steps. offset_ holds its lower left corner relative to
  // the main window's client origin. With origin 100, 100 and a window at 300..499, 200..299 it is
  // 200, 200; if the next step is 150 high, the window starts at row 150 and again ends at 299.
  if (pinned && windowShown_ && !Empty(lastRect_)) {
    if (!userPlaced_) {
      offset_ = {lastRect_.left - lastOrigin_.x, lastRect_.bottom + 1 - lastOrigin_.y};
      userPlaced_ = true;
    }
  } else {
    // Without the pin, a place chosen by dragging lasts for one step.
    userPlaced_ = false;
  }
  // Makes PlaceWindow skip its test for dragging, so the change of step is not taken for a move by
  // the user.
  lastRect_ = kEmpty;
  Update();
  // Set after Update, which would use it up at once; the next tick then scrolls again.
  scrollPending_ = true;
  window_->RequestRelayout();
  window_->Invalidate();
  if (!windowShown_) {
    windowShown_ = true;
    ZTopLevel::SetOwner(window_, main_);
    // Shown, not opened: an open owned window would take the main window's input.
    ZTopLevel::ShowWindow(window_);
    // The call inside Update only stored a position, because the window was not shown yet; this
    // one moves the real window.
    PlaceWindow();
  }
  if (ZControl* next = window_->NextButton())
    if (next->CanTakeFocus()) next->SetFocus();
}

void ZTour::RevealEntry(ZTourTarget* entry) {
  // Reveal returns true when there is something to undo. The entry is listed once, however often
  // steps come back to it.
  if (entry->Reveal(main_) && std::find(revealed_.begin(), revealed_.end(), entry) == revealed_.end())
    revealed_.push_back(entry);
}

void ZTour::RestoreUnneededRevealers(ZTourStep* step) {
  // Runs from the end, so erasing an entry does not shift those still to be visited.
  for (size_t i = revealed_.size(); i-- > 0;) {
    ZTourTarget* entry = revealed_[i];
    const void* key = entry->GetKey(main_);
    // An entry without a key cannot be compared with the new step's entries, so it stays revealed
    // until Stop.
    if (!key) continue;
    bool needed = false;
    // Keys are compared, not entries: if another entry of the new step has the same key, the state
    // is kept and does not flicker back and forth.
    for (auto& r : step->revealers) needed = needed || r->GetKey(main_) == key;
    for (auto& t : step->targets) needed = needed || t->GetKey(main_) == key;
    if (needed) continue;
    try {
      entry->Restore(main_);
    } catch (const ZException&) {
    }
    revealed_.erase(revealed_.begin() + ptrdiff_t(i));
  }
}

void ZTour::ScrollTargetIntoView() {
  if (current_ < 0 || current_ >= StepCount()) return;
  ZTourStep* step = steps_[current_].get();
  ZTourTarget* target = nullptr;
  ZControl* control = nullptr;
  // The first target that shows in the main window decides what is scrolled to; targets with
  // windows of their own are passed over.
  for (auto& t : step->targets) {
    ZControl* c = t->GetControl(main_);
    if (c && c->Window() == main_ && Showing(c)) {
      target = t.get();
      control = c;
      break;
    }
  }
  if (!control) return;
  // In the control's own coordinates, which is why the extra rectangles, given in window
  // coordinates, are shifted by its origin before they are joined.
  ZRect area{0, 0, control->placement.size.x - 1, control->placement.size.y - 1};
  std::vector<ZRect> considered;
  if (ZRect e = target->GetExtraRect(main_); !Empty(e)) considered.push_back(e);
  for (auto& r : step->revealers)
    if (ZRect e = r->GetExtraRect(main_); !Empty(e)) considered.push_back(e);
  bool first = true;
  // Goes on past the innermost scroller, because a scrolled panel may itself lie in another one.
  for (ZControl* p = control->Parent(); p; p = p->Parent()) {
    auto* scroller = dynamic_cast<ZScrollerContainer*>(p);
    if (!scroller) continue;
    if (first) {
      // A tab header or similar area shown with the target, when that scroller holds it.
      first = false;
      const ZRect viewport = VisiblePart(scroller->Panel());
      const ZPoint o = control->placement.origin;
      for (const ZRect& r : considered)
        if (!Empty(viewport) && Contains(viewport, r))
          area = Union(area, {r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y});
    }
    // Each container is noted only before the tour first scrolls it, so the positions put back are
    // those from before the tour, however many steps scrolled it.
    const bool known = std::any_of(scrolls_.begin(), scrolls_.end(),
                                   [&](const Remembered& m) { return m.container == scroller; });
    if (!known) {
      ZScrollBar* h = scroller->HorizontalBar();
      ZScrollBar* v = scroller->VerticalBar();
      scrolls_.push_back({scroller, h ? h->Position() : 0, v ? v->Position() : 0});
    }
    scroller->ScrollIntoView(control, area);
  }
}

void ZTour::RestoreScrollPositions() {
  for (size_t i = scrolls_.size(); i-- > 0;) {
    const Remembered m = scrolls_[i];
    // The container may have been destroyed since it was remembered.
    if (!ContainsControl(main_, m.container)) continue;
    try {
      if (ZScrollBar* h = m.container->HorizontalBar()) h->SetPosition(m.x, true);
      if (ZScrollBar* v = m.container->VerticalBar()) v->SetPosition(m.y, true);
    } catch (const ZException&) {
    }
  }
  scrolls_.clear();
}

void ZTour::AddHighlightRect(std::vector<ZRect>& out, ZRect r, ZPoint margin, const ZRect& bounds) {
  // Widened by the margin, then cut to the main window, so a target at the edge gets a smaller
  // margin there.
  r = Intersect({r.left - margin.x, r.top - margin.y, r.right + margin.x, r.bottom + margin.y}, bounds);
  if (Empty(r)) return;
  // Drops a rectangle that lies wholly inside one already listed.
  for (const ZRect& o : out)
    if (Contains(o, r)) return;
  out.push_back(r);
}

void ZTour::ComputeHighlightRects(int32_t index, std::vector<ZRect>& out) {
  out.clear();
  if (index < 0 || index >= StepCount()) return;
  ZTourStep* step = steps_[index].get();
  ZRect u = kEmpty;
  std::vector<ZRect> extras;
  // All visible targets merge into one rectangle, while their extra rectangles are collected for
  // separate highlights.
  for (auto& t : step->targets) {
    ZControl* c = t->GetControl(main_);
    if (!Showing(c)) continue;
    const ZRect extra = t->GetExtraRect(main_);
    if (c->Window() == main_) {
      u = Union(u, VisiblePart(c));
      if (ZControl* twin = c->twin; Showing(twin)) u = Union(u, VisiblePart(twin));
      if (!Empty(extra)) extras.push_back(extra);
    } else if (c->IsWindow() && !Empty(extra)) {
      // A window of its own covers no part of the main window's coordinates, so only its extra
      // rectangle counts here.
      u = Union(u, extra);
    }
  }
  // Extra rectangles alone make no highlight: without a visible target the list stays empty.
  if (Empty(u)) return;
  for (auto& r : step->revealers)
    if (ZRect e = r->GetExtraRect(main_); !Empty(e)) extras.push_back(e);
  const ZPoint margin{Scaled(main_, 4, false), Scaled(main_, 4, true)};
  const ZRect bounds{0, 0, main_->placement.size.x - 1, main_->placement.size.y - 1};
  // The union goes in first, and PlaceWindow relies on that when it takes highlights_[0] as its
  // anchor.
  AddHighlightRect(out, u, margin, bounds);
  if (out.empty()) return;
  for (ZRect r : extras) {
    // A rectangle close to the union is stretched to it: a tab header just above
    // its page joins the page's highlight.
    const int32_t s = std::min(r.right - r.left, r.bottom - r.top) + 1;
    // The gap may be at most the rectangle's shorter side. A header {10, 5, 59, 24} over a page
    // starting at row 30 has s = 20 and a gap of 6, so its bottom moves to 29 and touches the
    // page.
    if (r.left <= u.right && r.right >= u.left) {
      if (r.bottom < u.top && u.top - r.bottom <= s)
        r.bottom = u.top - 1;
      else if (r.top > u.bottom && r.top - u.bottom <= s)
        r.top = u.bottom + 1;
    } else if (r.top <= u.bottom && r.bottom >= u.top) {
      if (r.right < u.left && u.left - r.right <= s)
        r.right = u.left - 1;
      else if (r.left > u.right && r.left - u.right <= s)
        r.left = u.right + 1;
    }
    AddHighlightRect(out, r, margin, bounds);
  }
}

void ZTour::SetOverlaidWindow(ZControl* window) {
  if (window == overlaid_) return;
  if (overlaid_) {
    // The old window is released completely before the new one is taken, so at most one extra
    // window carries the overlay.
    overlaid_->destroyEvent.RemoveReceiver(this);
    if (overlaid_->paintHelper == this) {
      overlaid_->paintHelper = nullptr;
      overlaid_->Invalidate();
    }
  }
  overlaid_ = window;
  if (overlaid_) {
    overlaid_->destroyEvent.Connect(this, &ZTour::OnTargetWindowGone);
    overlaid_->paintHelper = this;
    overlaid_->Invalidate();
  }
}

// The window is going away, so it is only forgotten; its paint helper is not touched.
void ZTour::OnTargetWindowGone(ZEventArgs24*) { overlaid_ = nullptr; }

// Runs on each step change and on each timer tick, so the highlights follow controls that move,
// resize or disappear.
void ZTour::Update() {
  if (!running_) return;
  if (scrollPending_) {
    // Once more after the layout that followed the step's revealers.
    scrollPending_ = false;
    ScrollTargetIntoView();
  }
  ZControl* own = nullptr;
  for (auto& t : steps_[current_]->targets) {
    ZControl* c = t->GetControl(main_);
    if (c && c != main_ && c->IsWindow() && Showing(c)) {
      own = c;
      break;
    }
  }
  SetOverlaidWindow(own);
  std::vector<ZRect> rects;
  ComputeHighlightRects(current_, rects);
  // Repaints only when a rectangle changed; otherwise each tick would redraw the whole main
  // window.
  const bool same = rects.size() == highlights_.size() &&
                    std::equal(rects.begin(), rects.end(), highlights_.begin(), [](const ZRect& a, const ZRect& b) {
                      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
                    });
  if (!same) {
    highlights_ = rects;
    main_->Invalidate();
  }
  // Called even with unchanged highlights, as the main window itself may have moved on the screen.
  PlaceWindow();
}

void ZTour::OnTimer() {
  try {
    ZNativeWindowSystemCore* ws = WS();
    // The tour ends as not completed once the main window is hidden or has lost its native window.
    if (ws && ws->HasNativeWindow(main_) && main_->IsNativeWindowVisible())
      Update();
    else if (running_)
      StopAndFire(false);
  } catch (const ZException&) {
  }
}

void ZTour::OnMainWindowMouse(ZEventArgs32* args) {
  if (!running_) return;
  // The event travels as an integer holding its address, so changes made through e reach the
  // sender's event.
  auto* e = reinterpret_cast<ZInputEvent*>(static_cast<intptr_t>(args->value2));
  switch (e->type) {
    // Only presses, double clicks and the wheel are held back; moves and releases pass unchanged.
    case zinput::kLeftDown: case zinput::kRightDown: case zinput::kMiddleDown:
    case zinput::kLeftDoubleClick: case zinput::kRightDoubleClick: case zinput::kMiddleDoubleClick:
    case zinput::kMouseWheel:
      break;
    default:
      return;
  }
  for (const ZRect& r : highlights_)
    if (Inside(r, e->x, e->y)) return;
  // Outside the highlights the type is overwritten, so whoever reads the event next no longer sees
  // a press or wheel turn.
  e->type = -1;
}

void ZTour::OnTourWindowClosed(ZEventArgs24*) {
  // Cleared first, so that Stop does not call DestroyWindow on the window that is just closing.
  windowShown_ = false;
  if (running_) StopAndFire(false);
}

int32_t ZTour::OnEvent(ZControl* window, ZInputEvent& event) {
  if (!running_ || window != main_) return 0;
  if (event.type == zinput::kKeyDown) {
    // Escape (27) breaks the tour off; the left (37) and right (39) arrows step back and forth.
    // Other keys have no effect here but get the same return value of 1.
    if (event.key == 27)
      StopAndFire(false);
    else if (event.key == 37)
      OnBack();
    else if (event.key == 39)
      OnNext();
  }
  return 1;
}

void ZTour::OnSkip() {
  if (running_) StopAndFire(false);
}

void ZTour::OnPin() {
  // Fixes the window where it stands when the pin is set, with the same offset that GoToStep
  // computes. A window already placed by the user keeps its offset.
  if (pinned && windowShown_ && !Empty(lastRect_) && !userPlaced_) {
    offset_ = {lastRect_.left - lastOrigin_.x, lastRect_.bottom + 1 - lastOrigin_.y};
    userPlaced_ = true;
  }
}

// --- the overlay -------------------------------------------------------------------------------

void ZTour::PaintOverlays(ZControl* window, ZDrawer& drawer, const ZRect& clip) {
  const ZColor frame = window->GetStyleColor(2);
  if (window != main_) {
    // A target that is a window of its own (an open popup) gets a frame.
    const int32_t t = std::max(1, Scaled(window, 2, false));
    const ZPoint s = window->placement.size;
    // Top and bottom run the full width and the sides fill the rows between, so no corner is
    // blended twice. With t = 2 and a height of 50 the sides cover rows 2..47.
    const ZRect strips[4] = {{0, 0, s.x - 1, t - 1},
                             {0, s.y - t, s.x - 1, s.y - 1},
                             {0, t, t - 1, s.y - t - 1},
                             {s.x - t, t, s.x - 1, s.y - t - 1}};
    for (const ZRect& r : strips)
      if (ZRect c = Intersect(r, clip); !Empty(c)) drawer.FillRectangle(c, frame, zmode::kAlphaBlend);
    return;
  }
  const ZColor dim(kDimColour);
  // Dims all but the highlights; size_t(-1) matches no index, so none is skipped. With no
  // highlights the whole clip is dimmed.
  PaintRectMinusRects(drawer, clip, highlights_, 0, size_t(-1), dim);
  if (highlights_.empty()) return;
  PaintFrames(drawer, clip);
}

void ZTour::PaintFrames(ZDrawer& drawer, const ZRect& clip) {
  const ZColor frame = main_->GetStyleColor(2);
  const ZColor dim(kDimColour);
  const int32_t t = std::max(1, Scaled(main_, 2, false));
  std::vector<ZRect> shrunk;
  // The insides of the highlights without their frames. Cutting a frame by its neighbours' insides
  // makes overlapping highlights share one outline.
  for (const ZRect& h : highlights_) shrunk.push_back({h.left + t, h.top + t, h.right - t, h.bottom - t});
  const ZRect savedClip = drawer.GetClipRect();
  // The fills below clip to the drawer's rectangle, so it is narrowed here and put back at the
  // end.
  drawer.SetClipRect(Intersect(savedClip, clip));
  for (size_t i = 0; i < highlights_.size(); ++i) {
    const ZRect& h = highlights_[i];
    if (!Intersects(h, clip)) continue;
    // At most half the shorter side, so that two corners never overlap: a highlight 10 pixels high
    // gets a radius of 5 at most.
    const int32_t radius = std::min(Scaled(main_, 8, false), (std::min(h.right - h.left, h.bottom - h.top) + 1) / 2);
    // A corner inside another highlight stays square.
    auto cornerRadius = [&](int32_t x, int32_t y) {
      for (size_t k = 0; k < highlights_.size(); ++k)
        if (k != i && Inside(highlights_[k], x, y)) return 0;
      return radius;
    };
    const int32_t rTL = cornerRadius(h.left, h.top), rTR = cornerRadius(h.right, h.top);
    const int32_t rBL = cornerRadius(h.left, h.bottom), rBR = cornerRadius(h.right, h.bottom);
    // The strips, shortened by the corners, minus the neighbours' insides.
    PaintRectMinusRects(drawer, {h.left + rTL, h.top, h.right - rTR, h.top + t - 1}, shrunk, 0, i, frame);
    PaintRectMinusRects(drawer, {h.left + rBL, h.bottom - t + 1, h.right - rBR, h.bottom}, shrunk, 0, i, frame);
    PaintRectMinusRects(drawer, {h.left, h.top + rTL, h.left + t - 1, h.bottom - rBL}, shrunk, 0, i, frame);
    PaintRectMinusRects(drawer, {h.right - t + 1, h.top + rTR, h.right, h.bottom - rBR}, shrunk, 0, i, frame);
    // The rounded corners, row by row from the corner's edge.
    struct Corner {
      int32_t r, x, y, dx, dy;  // the corner pixel and the inward directions
    };
    const Corner corners[4] = {{rTL, h.left, h.top, 1, 1},
                               {rTR, h.right, h.top, -1, 1},
                               {rBL, h.left, h.bottom, 1, -1},
                               {rBR, h.right, h.bottom, -1, -1}};
    for (const Corner& c : corners) {
      const int32_t r = c.r;
      const int32_t d = r - t;
      for (int32_t j = 0; j < r; ++j) {
        // f is the distance from the row's middle to the arc's centre, g the first column inside
        // the outer arc and end the column after the frame. With r = 8 and t = 2, row 0 has f =
        // 7.5 and g = 5, so columns 0..4 are dimmed and 5..7 framed; row 4 has f = 3.5, g = 0 and
        // end = 3.
        const double f = r - j - 0.5;
        const int32_t g = int32_t(r - std::sqrt(double(r) * r - f * f));
        int32_t end = r;
        // Rows that do not reach the inner arc are framed up to r. Elsewhere g + 1 keeps the frame
        // at least one pixel wide.
        if (!(d < 1 || f >= d)) end = std::max(g + 1, int32_t(r - std::sqrt(double(d) * d - f * f)));
        const int32_t y = c.y + c.dy * j;
        auto span = [&](int32_t from, int32_t to) {  // columns from..to-1 counted from the corner's side
          if (to <= from) return ZRect(kEmpty);
          // On the right-hand corners dx is -1, so the two ends come out swapped and are put in
          // order below.
          const int32_t x0 = c.x + c.dx * from, x1 = c.x + c.dx * (to - 1);
          return ZRect{std::min(x0, x1), y, std::max(x0, x1), y};
        };
        // The area outside the arc belongs to this highlight's rectangle and was left undimmed, so
        // it is dimmed now; i is skipped, as the highlight would otherwise cut out its own corner.
        PaintRectMinusRects(drawer, span(0, g), highlights_, 0, i, dim);
        PaintRectMinusRects(drawer, span(g, end), shrunk, 0, i, frame);
      }
    }
  }
  drawer.SetClipRect(savedClip);
}

// --- the step menu and placement ----------------------------------------------------------------

void ZTour::ShowStepMenu() {
  if (!running_ || !window_) return;
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  ZContextMenu* made = kit ? kit->CreatePopupMenu(window_, ZString("Menu")) : nullptr;
  // The toolkit returns a general menu. One of another type lacks what is needed below and is
  // deleted again.
  auto* menu = dynamic_cast<ZPopupMenu*>(made);
  if (!menu) {
    if (made) made->DeleteMenu();
    return;
  }
  window_->SetStepMenu(menu);
  std::vector<ZString> listed;
  int32_t position = 0;
  bool marked = false;
  for (int32_t i = 0; i < StepCount(); ++i) {
    if (!available_[i]) continue;
    ZString title = steps_[i]->title.IsEmpty() ? ZString("Step") : steps_[i]->title;
    listed.push_back(title);
    // The title is already in the list, so its first use counts 1 and gets no suffix. Titles Save,
    // Open, Save give "3. Save (2)" for the last row.
    int32_t same = 0;
    for (const ZString& t : listed) same += t.CompareRangeNoAccent(0, title, 0) == 0;
    std::string text = std::to_string(++position) + ". " + title.ToUtf8();
    if (same > 1) text += " (" + std::to_string(same) + ")";
    // The item carries the step's index, not its row number, since skipped steps make the two
    // differ.
    auto* item = new ZListItem(ZString::FromUtf8(text.c_str()), -1, i);
    // Only the current step's row shows a box, ticked: the menu's mark.
    item->SetHasCheckBox(i == current_);
    if (i == current_) {
      item->SetCheck(1);
      marked = true;
    }
    menu->AddItem(item);
  }
  if (marked) menu->SetShowChecks(true);
  menu->OnChoice([this](int64_t value) { OnStepMenuChoice(value); });
  menu->PositionAtMouse();
  menu->Show();
}

void ZTour::OnStepMenuChoice(int64_t value) {
  // The tour may have ended while the menu was open, so its state is checked again at the time of
  // the choice.
  if (!running_ || value < 0 || value >= StepCount() || value == current_) return;
  // If the chosen step is no longer available, the search goes on away from the current step.
  GoToStep(int32_t(value), value < current_ ? -1 : +1);
}

void ZTour::PlaceWindow() {
  ZNativeWindowSystemCore* ws = WS();
  if (!window_ || !ws) return;
  ZPoint origin;
  // Without a client origin the mouse position stands in for it.
  if (!ws->HasNativeWindow(main_) || !ws->GetClientOrigin(main_, origin)) origin = main_->GetMouseScreenPosition();
  const ZRect work = ws->GetWindowWorkArea(main_);
  const int32_t W = window_->placement.size.x, H = window_->placement.size.y;
  const int32_t gx = Scaled(main_, 8, false), gy = Scaled(main_, 8, true);
  if (windowShown_ && !Empty(lastRect_)) {
    const ZRect now = ws->GetWindowFrameRect(window_);
    // A drag is assumed only if the window moved on the screen and also relative to the main
    // window. When both travel together by 50 pixels the second test fails, so the automatic
    // placement stays in force.
    if ((now.left != lastRect_.left || now.top != lastRect_.top) &&
        (now.left - origin.x != lastRect_.left - lastOrigin_.x || now.top - origin.y != lastRect_.top - lastOrigin_.y)) {
      userPlaced_ = true;
      // Stored as the lower left corner, so a change of height moves the top edge.
      offset_ = {now.left - origin.x, now.top + H - origin.y};
    }
    lastRect_ = {now.left, now.top, now.left + W - 1, now.top + H - 1};
    lastOrigin_ = origin;
  }
  const ZPoint client = main_->placement.size;
  int32_t x = 0, y = 0;
  ZRect bounds = work;
  if (userPlaced_) {
    x = origin.x + offset_.x;
    y = origin.y + offset_.y - H;
  } else if (highlights_.empty()) {
    x = origin.x + (client.x - 1) / 2 - W / 2;
    y = origin.y + (client.y - 1) / 2 - H / 2;
  } else {
    const ZRect& h = highlights_[0];
    const ZRect r{h.left + origin.x, h.top + origin.y, h.right + origin.x, h.bottom + origin.y};
    const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // A highlight at least twice as high as the window, and wide enough, takes the window inside,
    // just below its top edge. A window 150 high needs 300.
    if (r.bottom - r.top + 1 >= 2 * H && r.right - r.left + 1 >= W + 2 * gx) {
      x = cx - W / 2;
      y = r.top + gy;
    } else {
      // In order of preference: below, above, right, left.
      const ZPoint candidates[4] = {{cx - W / 2, r.bottom + gy},
                                    {cx - W / 2, r.top - gy - H},
                                    {r.right + gx, cy - H / 2},
                                    {r.left - gx - W, cy - H / 2}};
      const ZRect mainOnScreen{origin.x, origin.y, origin.x + client.x - 1, origin.y + client.y - 1};
      // A place within the visible part of the main window is preferred; only if none of the four
      // fits there is the whole work area tried.
      const ZRect tries[2] = {Intersect(mainOnScreen, work), work};
      bool found = false;
      for (const ZRect& b : tries) {
        for (int32_t k = 0; k < 4 && !found; ++k) {
          const ZPoint p = candidates[k];
          // Tests the position only along the axis on which the window leaves the highlight.
          // Across it, enough room is sufficient, because the clamp below slides the window in.
          const bool fits = k < 2 ? p.y >= b.top && p.y + H - 1 <= b.bottom && b.right - b.left + 1 >= W
                                  : p.x >= b.left && p.x + W - 1 <= b.right && b.bottom - b.top + 1 >= H;
          if (fits) {
            x = p.x;
            y = p.y;
            bounds = b;
            found = true;
          }
        }
        if (found) break;
      }
      if (!found) {
        // No side has room, so the window covers the middle of the highlight.
        x = cx - W / 2;
        y = cy - H / 2;
        bounds = work;
      }
    }
  }
  // The work area comes last, so staying on the screen wins over staying inside the chosen bounds.
  for (const ZRect& b : {bounds, work}) {
    if (Empty(b)) continue;
    // With columns 0..999 and W = 300, an x of 800 becomes 700. If the window is larger than the
    // bounds, the outer max keeps its left and top edges in view.
    x = std::max(b.left, std::min(x, b.right - W + 1));
    y = std::max(b.top, std::min(y, b.bottom - H + 1));
  }
  const ZRect placed{x, y, x + W - 1, y + H - 1};
  if (!windowShown_) {
    // Placed for real once it is shown.
    window_->placement.position = {x, y};
    return;
  }
  // Skips the move when nothing changed, so the ticks leave a resting window alone. After a step
  // change lastRect_ is empty and the move is made.
  if (placed.left != lastRect_.left || placed.top != lastRect_.top || placed.right != lastRect_.right ||
      placed.bottom != lastRect_.bottom)
    ZTopLevel::MoveWindowOnScreen(window_, {x, y});
  // The next call compares the window's real frame with these two to notice a drag.
  lastRect_ = placed;
  lastOrigin_ = origin;
}
