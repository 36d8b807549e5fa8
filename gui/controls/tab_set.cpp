/*
 * Shows a strip of captions and, for the selected one, its page. Clicks, arrow keys, dragging, the
 * tab menu and LoadState go through SetSelection, which calls Actualise to switch pages, scroll
 * the strip and refresh the buttons. Positions are display positions, which TabAt turns into
 * entries of tabs_ through displayOrder. GetContentSize stores the caption widths that GetTabRect
 * works with, so measuring has to come before hit testing and painting. A page can also be
 * detached into a window of its own, and page switching then leaves it alone until it is
 * reattached.
 */
#include "gui/controls/tab_set.h"

#include <algorithm>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "gui/content/content.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/content_control.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/native_window_system.h"
#include "gui/window/rects_p.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

namespace {

const ZHashedKey kSelected("selected");

ZContentRef IconContent(const char* name, uint8_t alpha) {
  ZContentRef r;
  ZContentRef::FromIcon(r, StdIconNames().Find(ZString(name)), 24);
  ZContent& c = r.MakeWritable();
  c.textAlpha = alpha;
  c.iconAlpha = alpha;
  return r;
}

// Compares pointers and never reads through target, so it can be asked about a control that may
// already be destroyed. root must be a live control.
bool HoldsControl(const ZControl* root, const ZControl* target) {
  if (root == target) return true;
  for (const ZControl* child : root->Children())
    if (HoldsControl(child, target)) return true;
  return false;
}

// Holds the window's laid-out mark off, so that visibility changes only set flags
// and one relayout follows.
struct ZLayoutHold {
  ZControl* window;
  bool saved;
  // The old mark is saved rather than assumed true, so holds can nest: the inner one puts back
  // false and the outer one the original value.
  explicit ZLayoutHold(ZControl* w) : window(w), saved(w->placement.laidOut) { w->placement.laidOut = false; }
  ~ZLayoutHold() { window->placement.laidOut = saved; }
};

}  // namespace

// --- construction ---------------------------------------------------------------

ZTabSet::ZTabSet(ZControl* parent, const ZString& id, bool fitAllButtons) : ZControl(parent, id) {
  tabFlags = uint8_t(kEnableButtons | (fitAllButtons ? kFitAll : 0));
  SetControlType(ZControlType::kTabSet);
  layoutRatio.y = 0;
  flags.hoverHighlight = true;
  flags.tabStop = true;
  sizeToChildren = false;
  // Builds one scroll button in a side layout of its own. It is no tab stop, so the keyboard focus
  // stays on the tab set, whose arrow keys select tabs.
  auto make = [&](const char* buttonId, const char* icon, int32_t side) {
    auto* b = new ZRepeaterButton(this, ZString(buttonId), IconContent(icon, 255));
    auto* layout = new ZSideLayout(this, side);
    layout->AddControlAndResetPlacement(b);
    b->layoutParameter = 0;
    b->flags.tabStop = false;
    b->help.useParentHelp = true;
    return b;
  };
  leftButton_ = make("Left", "lefttriangle", ZSideLayout::kLeft);
  rightButton_ = make("Right", "righttriangle", ZSideLayout::kRight);
  leftButton_->buttonClickEvent.Connect(this, &ZTabSet::OnScrollLeft);
  rightButton_->buttonClickEvent.Connect(this, &ZTabSet::OnScrollRight);
}

ZTabSet::~ZTabSet() {
  // The open menu's choice would reach a tab set that is gone.
  if (menu_ && ZDialogRows::ContextMenu() == menu_) ZDialogRows::ReplaceContextMenu(nullptr);
  // A page still in its own window goes back to its parent when that still stands
  // in this window; otherwise it would have gone with it, so it goes now.
  for (auto& tab : tabs_) {
    // Pages that are not detached are skipped; this loop settles just those that live in a window
    // of their own.
    ZDetachedControl& r = tab->pageWindow;
    if (!r.IsDetached()) continue;
    // Searched from the window down: the old parent may be gone already, and a
    // control that went has left its parent's list.
    const bool parentStands = HoldsControl(Window(), r.parent);
    if (parentStands) {
      ZControl* page = r.control;
      // The page's native window is given up and the page forgotten before it gets its old parent
      // back. ZWindows::Get() is tested at each use because it may return null.
      if (auto* ws = ZWindows::Get() ? ZWindows::Get()->WindowSystem() : nullptr)
        if (ws->Record(page)) ZTopLevel::DetachNativeWindow(page);
      if (ZWindows::Get()) ZWindows::Get()->Forget(page);
      page->SetWindowPainter(nullptr);
      page->SetParent(r.parent);
      r.control = nullptr;
    } else {
      ZControl* page = r.control;
      // Cleared before the page is destroyed, so the record does not keep a pointer to a dead
      // control.
      r.control = nullptr;
      ZControl::Destroy(page);
    }
  }
}

ZTabSetTab* ZTabSet::AddTab(const ZContentRef& content, ZControl* page) {
  auto tab = std::make_unique<ZTabSetTab>();
  tab->caption = content;
  // The twin shown while the tab's enable flag is false, with text and icon at alpha 80 of 255.
  // PaintTabContent chooses between the two.
  tab->disabledCaption = content;
  ZContent& d = tab->disabledCaption.MakeWritable();
  d.textAlpha = 80;
  d.iconAlpha = 80;
  tab->page = page;
  if (page) {
    // Only the flag: the first layout shows the right one.
    if (tabs_.empty() != page->IsVisible()) {
      ZLayoutHold hold(page->Window());
      page->SetVisible(tabs_.empty());
    }
  }
  tabs_.push_back(std::move(tab));
  // The tabs are held by unique_ptr, so this pointer stays valid when tabs_ grows.
  return tabs_.back().get();
}

// Maps a display position to a tab. With displayOrder {2, 0, 1}, position 0 gives tabs_[2];
// positions past the end of the order stand for themselves. Anything out of range, in the position
// or in the order, gives null, so callers test the result.
ZTabSetTab* ZTabSet::TabAt(int32_t position) const {
  const int32_t n = Count();
  if (position < 0 || position >= n) return nullptr;
  int32_t index = position;
  if (displayOrder && position < int32_t(displayOrder->size())) index = (*displayOrder)[position];
  return index >= 0 && index < n ? tabs_[index].get() : nullptr;
}

// With 3 tabs, 9 becomes 2 and -4 becomes 0. Without tabs the upper bound is -1 and the result is
// still 0, for which TabAt returns null.
int32_t ZTabSet::Clamped(int32_t v) const { return std::max(0, std::min(v, Count() - 1)); }
int32_t ZTabSet::Selection() const { return Clamped(*selection_); }

// Metrics read as 0 while there is no painter, so the geometry then has no padding and no overlap.
int32_t ZTabSet::Metric(int32_t index) const {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  return p ? p->GetMetric(index) : 0;
}

int32_t ZTabSet::Scaled8() const {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  return p ? p->ScaleValue(const_cast<ZTabSet*>(this), 8, false) : 8;
}

// The change is posted to the main queue, unlike the reorder event, which MouseMove executes on
// the spot.
void ZTabSet::PostChange() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZTabSet::RelayoutOwnWindow() {
  ZControl* w = Window();
  // Before the first layout there is nothing to redo. A ZLayoutHold clears the same mark, so
  // calling this while one is alive has no effect.
  if (!w || !w->placement.laidOut) return;
  w->RelayoutWindow();
}

// --- selection ------------------------------------------------------------------

void ZTabSet::SetSelection(const ZIntSource& source, bool notify) {
  if (tabs_.empty()) return;
  const int32_t wanted = source.target ? *source.target : source.value;
  const int32_t p = Clamped(wanted);
  ZTabSetTab* tab = TabAt(p);
  // A tab whose page is in its own window is not selected: that window is shown instead, the
  // selection stays, and no change is posted.
  if (tab && tab->pageWindow.IsDetached()) {
    ShowTabInWindow(p);
    if (tabFlags & kRemeasureOnSelect) Window()->placement.minimalSizeValid = false;
    return;
  }
  // A source either names an int to bind to, carries a value to copy, or asks for the set's own
  // storage. A copy is written through selection_, so an int bound earlier receives it. A source
  // that changes nothing returns before the relayout and the event.
  if (source.target) {
    if (selection_ == source.target) return;
    selection_ = source.target;
  } else if (source.copy) {
    if (*selection_ == source.value) return;
    *selection_ = source.value;
  } else {
    if (selection_ == &ownSelection_) return;
    selection_ = &ownSelection_;
  }
  *selection_ = Clamped(*selection_);
  selectionWritten = true;
  {
    // The inner scope ends the hold before RelayoutOwnWindow, which would return at once if the
    // window were still marked as not laid out.
    ZLayoutHold hold(Window());
    Actualise();
  }
  if (tabFlags & kRemeasureOnSelect) Window()->placement.minimalSizeValid = false;
  RelayoutOwnWindow();
  if (notify) PostChange();
}

bool ZTabSet::StepPage(bool forward) {
  const int32_t n = Count(), from = Selection();
  for (int32_t k = 1; k < n; ++k) {
    // Wraps at both ends: going back from 0 with 3 tabs gives (-1 % 3 + 3) % 3 = 2. The + n is
    // needed because % keeps the negative sign.
    const int32_t p = ((from + (forward ? k : -k)) % n + n) % n;
    const ZTabSetTab* t = TabAt(p);
    // A tab without an enable flag counts as enabled. If no other tab qualifies, the result is
    // false and the selection stays.
    if (t == nullptr || (t->enableFlag && !*t->enableFlag)) continue;
    SetSelection(ZIntSource::Value(p), true);
    return true;
  }
  return false;
}

// Brings pages and buttons in line with the selection. The depth count stops re-entry, since
// changing visibility can lead to a layout and so back here through UpdatePlacement.
void ZTabSet::Actualise() {
  if (actualiseDepth_ > 0) return;
  ++actualiseDepth_;
  // Exceptions end here, so the depth count is always lowered again; otherwise later calls would
  // return at once.
  try {
    const int32_t sel = Selection();
    // The other pages are hidden before the selected one is shown, so two pages are not visible
    // together. Detached pages are left alone.
    for (int32_t p = 0; p < Count(); ++p) {
      ZTabSetTab* t = TabAt(p);
      if (p != sel && t && t->page && !t->pageWindow.IsDetached()) t->page->SetVisible(false);
    }
    if (ZTabSetTab* t = TabAt(sel); t && t->page && !t->pageWindow.IsDetached()) t->page->SetVisible(true);
    ScrollToTab(sel);
    UpdateTabControls();
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("ZTabSet::Actualise");
  }
  --actualiseDepth_;
}

void ZTabSet::OnMenuChoice(int32_t position) {
  // Notification is off here because PostChange follows in any case: choosing from the menu posts
  // one change, even for the tab already selected.
  SetSelection(ZIntSource::Value(position), false);
  PostChange();
}

// --- geometry -------------------------------------------------------------------

int32_t ZTabSet::ExtentOf(int32_t position, bool withGap) const {
  ZTabSetTab* t = TabAt(position);
  if (!t) return 0;
  // The width is the one stored by the last GetContentSize. The container with the tab's own
  // controls adds its minimal width and, if asked for, a gap.
  int32_t e = t->width;
  if (t->container) e += t->container->placement.minimalSize.x + (withGap ? Scaled8() : 0);
  return e;
}

ZRect ZTabSet::GetTabRect(int32_t i) {
  const ZRect s = StripRect();
  const int32_t n = Count();
  if (n == 0 || s.right < s.left || s.bottom < s.top) return s;
  // Neighbours overlap by o, so a tab starts l + r - o plus the previous extent further on.
  // Unscrolled, with l = r = 10, o = 4 and extents 50 and 30, tab 0 covers 0 to 69 and tab 1
  // covers 66 to 115.
  const int32_t l = Metric(12), r = Metric(13), o = Metric(14);
  const int32_t pad = l + r, step = l + r - o;
  if (!(tabFlags & kFitAll)) {
    int64_t left = s.left - int64_t{scrollOffset_};
    for (int32_t k = 0; k < i; ++k) left += step + ExtentOf(k, true);
    return {int32_t(left), s.top, int32_t(left + pad + ExtentOf(i, true) - 1), s.bottom};
  }
  if (tabFlags & kVertical) {
    // Multiplying before dividing spreads the rounding: 100 rows over 3 tabs give borders at 33
    // and 66. A border row belongs to both neighbours, and HitTest gives it to the upper one.
    const int32_t h = s.bottom - s.top + 1;
    return {s.left, s.top + i * h / n, s.right, s.top + (i + 1) * h / n};
  }
  if (tabFlags & kEqualWidths) {
    // w is what remains for the captions, so the last tab ends exactly at s.right. For a strip
    // from 0 to 199 with pad 20, step 16 and 3 tabs, w = 147 and the tabs cover 0 to 69, 65 to 134
    // and 130 to 199.
    const int32_t w = (s.right - s.left) - pad - (n - 1) * step;
    return {s.left + i * step + i * w / n, s.top, s.left + i * step + pad + (i + 1) * w / n, s.bottom};
  }
  int64_t used = 0;
  for (int32_t k = 0; k < n; ++k) used += step + ExtentOf(k, false);
  int64_t remaining = s.right - s.left - used, acc = 0, share = 0;
  for (int32_t k = 0; k <= i; ++k) {
    // Spare width is dealt out by dividing what is left by the tabs still to come, so no pixel is
    // lost: 10 over 3 tabs gives 3, 3 and 4. In a strip that is too narrow the shares are negative
    // and the tabs shrink.
    share = remaining / (n - k);
    remaining -= share;
    if (k < i) acc += share + ExtentOf(k, false);
  }
  const int64_t left = s.left + int64_t{i} * step + acc;
  return {int32_t(left), s.top, int32_t(left + pad + share + ExtentOf(i, false)), s.bottom};
}

int32_t ZTabSet::HitTest(ZPoint pt) {
  // The first match wins, so a point in an overlap belongs to the lower position, also when the
  // upper tab is the selected one. A point outside gives -1.
  for (int32_t p = 0; p < Count(); ++p) {
    ZRect r = GetTabRect(p);
    if (pt.x >= r.left && pt.x <= r.right && pt.y >= r.top && pt.y <= r.bottom) return p;
  }
  return -1;
}

void ZTabSet::ScrollToTab(int32_t i) {
  if (Count() <= 1) {
    scrollOffset_ = 0;
    return;
  }
  if (tabFlags & kFitAll) return;
  const ZRect s = StripRect();
  const int32_t old = scrollOffset_;
  ZRect last = GetTabRect(Count() - 1);
  // Takes back scrolling that leaves empty space at the end: if the last tab ends 20 pixels before
  // the strip does, the offset drops by 20. Tab i is measured after this because the offset moves
  // its rectangle.
  if (last.right < s.right) scrollOffset_ -= s.right - last.right;
  ZRect r = GetTabRect(i);
  if (r.left < s.left) {
    scrollOffset_ -= s.left - r.left;
  } else if (r.top < s.top || r.right > s.right || r.bottom > s.bottom) {
    // A tab that fits is moved until its right edge meets the strip's. A wider one is aligned on
    // the left, so its beginning can be seen.
    if (s.right - s.left > r.right - r.left)
      scrollOffset_ += r.right - s.right;
    else
      scrollOffset_ += r.left - s.left;
  }
  // When the tabs are shorter than the strip, the correction above goes below 0; the strip then
  // starts unscrolled.
  if (scrollOffset_ < 0) scrollOffset_ = 0;
  if (scrollOffset_ != old) {
    Invalidate();
    UpdateTabControls();
  }
}

void ZTabSet::UpdateTabControls() {
  const ZRect s = StripRect();
  if ((tabFlags & kFitAll) || tabs_.empty()) {
    leftButton_->SetVisible(false);
    rightButton_->SetVisible(false);
  } else {
    // The left end is probed r pixels inside the strip, and a hit above 0 means an earlier tab
    // exists. The right end is probed the same way, l pixels inside.
    const int32_t l = Metric(12), r = Metric(13);
    // A tab cut at either end counts as one to scroll to, even the first or the last.
    leftButton_->SetEnabled(HitTest({s.left + r, s.top}) > 0 || GetTabRect(0).left < s.left);
    const int32_t k = HitTest({s.right - l, s.bottom});
    rightButton_->SetEnabled((k >= 0 && k < Count() - 1) || GetTabRect(Count() - 1).right > s.right);
    leftButton_->SetVisible(true);
    rightButton_->SetVisible(true);
  }
  const int32_t r = Metric(13);
  for (int32_t p = 0; p < Count(); ++p) {
    ZTabSetTab* t = TabAt(p);
    if (!t) continue;
    if (!t->enableFlag) {
      if (t->enableButton) t->enableButton->SetVisible(false);
    } else if (tabFlags & kEnableButtons) {
      // The button is made the first time a tab with an enable flag is met. The flag is bound
      // again on each pass below, so a changed enableFlag pointer is taken up.
      if (!t->enableButton) {
        EnsureTabContainer(*t);
        auto* b = new ZButton(t->container, ZString("Enable"), IconContent("enable", 60));
        AddTabControl(*t, b, true);
        b->SetSwitchedContent(IconContent("enable", 255));
        b->state |= ZButton::kSwitchable;
        b->buttonClickEvent.Connect(this, &ZTabSet::OnEnableClick);
        t->enableButton = b;
      }
      t->enableButton->SetVisible(true);
      t->enableButton->BindSwitchedFlag(t->enableFlag);
    }
    if (t->container) {
      const ZRect tr = GetTabRect(p);
      const int32_t m = t->container->placement.minimalSize.x;
      // Puts the container at the right end of the tab, before the padding. With tr.right = 120, r
      // = 10 and m = 16 it starts at 94 and, m + 1 wide, ends at 110.
      t->container->placement.position = {tr.right - r - m, tr.top};
      t->container->placement.size = {m + 1, tr.bottom - tr.top + 1};
    }
  }
}

ZControl* ZTabSet::EnsureTabContainer(ZTabSetTab& tab) {
  if (tab.container) return tab.container;
  auto* c = new ZControl(this, ZString("TabContainer"));
  c->SetControlType(ZControlType::kEmpty);
  c->flags.tabStop = false;
  c->help.useParentHelp = true;
  // Placed by the tab set in its own pixels, not by a layout.
  c->flags.overlayControl = true;
  tab.container = c;
  tab.containerLayout = new ZObjectLayout(c, ZObjectLayout::kHorizontal);
  return c;
}

void ZTabSet::AddTabControl(ZTabSetTab& tab, ZControl* control, bool spacer) {
  ZControl* c = EnsureTabContainer(tab);
  // The gap goes between controls, so the first control of a container gets none.
  if (spacer && !tab.containerControls.empty()) {
    auto* gap = new ZControl(c, ZString());
    gap->SetControlType(ZControlType::kEmpty);
    gap->minClientSize = {6, 6};
    ZLayout* last = c->Layouts().empty() ? new ZGridLayout(c, 1) : c->Layouts().back();
    last->AddControlAndResetPlacement(gap);
  }
  control->SetControlType(ZControlType::kNoBackground);
  control->layoutRatio.x = 0;
  if (auto* b = dynamic_cast<ZButton*>(control)) b->pressedHighlight = 0;
  ZLayout* layout = c->Layouts().empty() ? new ZGridLayout(c, 1) : c->Layouts().back();
  layout->AddControlAndResetPlacement(control);
  tab.containerControls.push_back(control);
}

void ZTabSet::GetContentSize(int32_t& width, int32_t& height) {
  const int32_t n = Count();
  if (n == 0) {
    width = height = 0;
    return;
  }
  // Creates missing enable buttons first, because their containers are measured in the loop below.
  UpdateTabControls();
  const int32_t l = Metric(12), r = Metric(13), o = Metric(14), s8 = Scaled8();
  // The height passed in is the one on offer. It is also the least value of maxH, and wrappable
  // captions lower than it are tried at this height in the hope of a smaller width.
  const int32_t h0 = height;
  const bool vertical = tabFlags & kVertical;
  int64_t total = 0, sumH = 0;
  int32_t maxW = 0, maxH = h0;
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, MakeStyleContext());
  for (int32_t p = 0; p < n; ++p) {
    ZTabSetTab* t = TabAt(p);
    if (!t) continue;
    ZPoint size = ::GetContentSize(t->caption, drawer);
    int32_t w = size.x, h = size.y;
    t->width = vertical ? h : w;
    if (maxH > h && IsContentWrappable(t->caption)) {
      const int32_t w2 = GetContentWidthForHeight(t->caption, drawer, h0);
      if (w2 < w) {
        w = w2;
        h = h0;
      }
    }
    if (t->container) {
      t->container->ComputeMinimalSize();
      w += t->container->placement.minimalSize.x + s8;
      h = std::max(h, t->container->placement.minimalSize.y);
    }
    total += w;
    sumH += h;
    maxW = std::max(maxW, w);
    maxH = std::max(maxH, h);
  }
  if (vertical) {
    height = !(tabFlags & kFitAll) ? maxH : (tabFlags & kEqualWidths) ? maxH * n : int32_t(sumH);
    width = r + l + maxW;
    return;
  }
  height = maxH;
  // A scrolling strip asks for just its widest tab. A fitting one asks for the whole row minus the
  // overlaps: with l = r = 10, o = 4 and widths 50 and 30 that is 40 - 4 + 80 = 116, or 70 * 2 - 4
  // = 136 with equal widths.
  if (!(tabFlags & kFitAll))
    width = r + l + maxW;
  else if (tabFlags & kEqualWidths)
    width = (r + l + maxW) * n - (n - 1) * o;
  else
    width = int32_t((r + l) * n - (n - 1) * o + total);
}

void ZTabSet::UpdatePlacement() {
  for (auto& t : tabs_) {
    // Shown before measuring so that the containers count their buttons. The UpdateTabControls at
    // the end hides those whose tab has no enable flag.
    if (t->enableButton) t->enableButton->SetVisible(true);
    if (t->container) t->container->ComputeMinimalSize();
  }
  ZControl::UpdatePlacement();
  Actualise();
  // Called again because Actualise does nothing when entered from within itself and can be cut
  // short by an exception.
  UpdateTabControls();
}

// --- painting -------------------------------------------------------------------

void ZTabSet::PaintTabContent(ZDrawer& drawer, int32_t position, const ZRect& rect, uint8_t drawState) {
  ZTabSetTab* t = TabAt(position);
  if (!t) return;
  const uint8_t saved = drawer.GetStyleState();
  drawer.SetStyleState(drawState);
  const ZContentRef& shown = t->enableFlag && !*t->enableFlag ? t->disabledCaption : t->caption;
  try {
    ::PaintContent(shown, drawer, rect, -1, 255);
  } catch (...) {
    drawer.SetStyleState(saved);
    throw;
  }
  drawer.SetStyleState(saved);
  // Passes the set's text flag on to the controls inside the tab, so they match the caption beside
  // them.
  for (ZControl* c : t->containerControls) c->flags.darkTextFlip = flags.darkTextFlip;
}

void ZTabSet::PaintContent(ZDrawer& drawer) {
  const int32_t n = Count();
  if (n == 0) return;
  const int32_t sel = Selection();
  // The hover bit of the whole control is removed; 0x04 is added below for the tab under the mouse
  // alone.
  const uint8_t state = uint8_t(GetPaintState() & ~kPaintHovered);
  const ZRect clip = drawer.GetClipRect();
  const int32_t l = Metric(12), r = Metric(13);
  if (!IsControlType(ZControlType::kTabSet)) {
    ZColor shape;
    drawer.GetStyleColor(shape, 1);
    // Scales the shape colour's alpha to about 30 of 255: 255 gives (30 * 255 + 30) >> 8 = 30, and
    // 0 stays 0.
    shape.SetA(uint8_t((30 * shape.A() + 30) >> 8));
    drawer.FillRectangle(clip, shape, zmode::kCopy);
  }
  const ZRect s = StripRect();
  const ZPoint size = EffectiveSize();
  const bool vertical = tabFlags & kVertical;
  // Limited to the strip along the row of tabs but reaching across the full control, which keeps
  // scrolled tabs from being painted beyond the strip's ends.
  const ZRect band = vertical ? ZRect{0, s.top, size.x - 1, s.bottom} : ZRect{s.left, 0, s.right, size.y - 1};
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this);
  auto paintOne = [&](int32_t p) {
    ZTabSetTab* t = TabAt(p);
    if (!t) return;
    const ZRect tr = GetTabRect(p);
    const ZRect painted = vertical ? ZRect{0, tr.top, size.x - 1, tr.bottom} : ZRect{tr.left, 0, tr.right, size.y - 1};
    const ZRect area = kv::gui_internal::Intersect(kv::gui_internal::Intersect(painted, band), clip);
    if (area.IsEmpty()) return;
    drawer.SetClipRect(area);
    const bool selected = p == sel;
    if (IsControlType(ZControlType::kTabSet)) {
      const uint32_t own = selected ? t->selectedColour : t->unselectedColour;
      const uint32_t savedColour = Colorize();
      // A tab colour counts as set when its top byte is not 0. It replaces the control's colour
      // just for this PaintTab call.
      if (own >> 24) SetColorize(own & 0xFFFFFFu);
      if (painter) painter->PaintTab(this, drawer, painted, selected);
      SetColorize(savedColour);
    } else if (selected) {
      ZColor fill;
      if (t->selectedColour >> 24)
        fill = ZColor(t->selectedColour);
      else
        drawer.GetStyleColor(fill, 1);
      drawer.FillRectangle(tr, fill, zmode::kCopy);
      selectedLook = true;
    }
    PaintTabContent(drawer, p, {tr.left + l, tr.top, tr.right - r, tr.bottom},
                    uint8_t(state | (p == hotTab_ ? 0x04 : 0)));
    selectedLook = false;
    drawer.SetClipRect(clip);
  };
  for (int32_t p = 0; p < n; ++p)
    if (p != sel) paintOne(p);
  // The selected tab is painted last, so it lies over its neighbours where they overlap.
  paintOne(sel);
}

void ZTabSet::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant("Tab-set"));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant("Tab-set is typically used wherever there is too much to edit, but not enough space to "
                             "display it all. It can be also used to switch between possible alternatives."));
  static const char* const kItems[] = {
      "<control>Left mouse button</control> selects a tab.",
      "<control>Ctrl + Left mouse button or Right mouse button</control> displays the whole tab in a pop-up window "
      "(this is not used for all sets of tabs). This comes handy when you want to have multiple tabs visible at the "
      "same time.",
      "<control>Left and Right arrows</control> select the neighbouring tab.",
      "Click on one of the buttons on the border to scroll the control and show tabs that are currently invisible."};
  for (const char* item : kItems) node.AddSubItem(ZString("controlitem"))->SetAttribute(ZHashedKey("text"), ZVariant(item));
}

void ZTabSet::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  const ZHashedKey fit("fitallbuttons");
  // Without the attribute the flag from the constructor stays.
  if (node.HasAttribute(fit))
    tabFlags = node.GetAttributeFlag(fit, false) ? uint8_t(tabFlags | kFitAll) : uint8_t(tabFlags & ~kFitAll);
  ZDataItem* items = node.FindSubItem(ZString("items"));
  if (!items) return;
  for (ZDataItem* item = items->FirstSubItem(); item; item = item->Next()) {
    if (!item->Name().EqualsNoCase(ZString("item"))) continue;
    ZContentRef content;
    ZContentControl::ReadContent(content, *item);
    AddTab(content, nullptr);
  }
}

// --- pop-out pages --------------------------------------------------------------

bool ZTabSet::ShowTabInWindow(int32_t position) {
  ZTabSetTab* t = TabAt(position);
  if (!(tabFlags & kPopOutPages) || !t || !t->page) return false;
  if (t->pageWindow.IsDetached()) {
    t->page->RelayoutWindow();
    ZTopLevel::ShowWindow(t->page);
    return true;
  }
  // Connected before the page gets its window, so closing that window leads to OnPageWindowClosed,
  // which reattaches the page.
  t->page->closeEvent.ConnectOnce(this, &ZTabSet::OnPageWindowClosed);
  ZString title = PrepareDisplayText(t->caption);
  ZControl::DetachIntoWindow(t->pageWindow, t->page, this, title);
  return true;
}

void ZTabSet::ReattachTab(int32_t position, bool relayout) {
  ZTabSetTab* t = TabAt(position);
  if (!(tabFlags & kPopOutPages) || !t || !t->pageWindow.IsDetached()) return;
  ZControl::ReattachToParent(t->pageWindow);
  if (!relayout) return;
  {
    // The same order as in SetSelection: the hold ends first, then the window is laid out once,
    // with its minimal size marked invalid because the page is back.
    ZLayoutHold hold(Window());
    Actualise();
  }
  Window()->placement.minimalSizeValid = false;
  RelayoutOwnWindow();
}

void ZTabSet::OnPageWindowClosed(ZEventArgs24* args) {
  for (int32_t p = 0; p < Count(); ++p) {
    ZTabSetTab* t = TabAt(p);
    if (t && t->page == args->sender && t->pageWindow.IsDetached()) {
      ReattachTab(p, true);
      return;
    }
  }
}

// Detached pages go back to their parents before the set itself closes; no relayout is asked for
// here.
void ZTabSet::CloseIfOpen() {
  if (tabFlags & kPopOutPages)
    for (auto& t : tabs_)
      if (t->pageWindow.IsDetached()) ZControl::ReattachToParent(t->pageWindow);
  ZControl::CloseIfOpen();
}

void ZTabSet::OnTabEnableChanged(int32_t position) {
  // Two events are posted: one of the set, carrying the position, and one of the tab itself.
  ZEventArgs32B args{nullptr, this, position, 0};
  tabEnableEvent.Post(&g_mainEventQueue, args);
  if (ZTabSetTab* t = TabAt(position)) {
    ZEventArgs24 own{nullptr, this, 0};
    t->tabEvent.Post(&g_mainEventQueue, own);
  }
  RelayoutOwnWindow();
}

void ZTabSet::OnEnableClick(ZEventArgs32* args) {
  for (int32_t p = 0; p < Count(); ++p)
    if (ZTabSetTab* t = TabAt(p); t && t->enableButton == args->sender) {
      OnTabEnableChanged(p);
      return;
    }
}

// --- scrolling ------------------------------------------------------------------

void ZTabSet::OnScrollLeft(ZEventArgs32*) {
  if (scrollOffset_ <= 0) return;
  if (tabs_.empty()) {
    ScrollToTab(0);
    return;
  }
  const ZRect s = StripRect();
  const int32_t i = HitTest({s.left, s.top});
  // From a leftmost tab 3 this scrolls to 2. Tabs 0 and 1, and a miss of -1, lead to the first
  // tab.
  ScrollToTab(i >= 2 ? i - 1 : 0);
}

void ZTabSet::OnScrollRight(ZEventArgs32*) {
  const ZRect s = StripRect();
  const int32_t k = HitTest({s.right, s.bottom});
  // No tab at the right edge means there is nothing further on, so the strip goes back to the
  // start.
  if (k < 0 || tabs_.empty()) {
    ScrollToTab(0);
    return;
  }
  ScrollToTab(std::min(Count() - 1, k + 1));
}

void ZTabSet::ShowTabMenu() {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit || tabs_.empty()) return;
  ZContextMenu* menu = kit->CreatePopupMenu(this, ZString("Menu"));
  if (!menu) return;
  ZDialogRows::ReplaceContextMenu(menu);
  // Remembered so the destructor can withdraw the menu, whose choice handler captures this.
  menu_ = menu;
  for (int32_t p = 0; p < Count(); ++p) menu->AddItem(TabAt(p)->caption, p);
  menu->OnChoice([this](int64_t value) { OnMenuChoice(int32_t(value)); });
  menu->PositionAtMouse();
  menu->Show();
}

// --- input ----------------------------------------------------------------------

void ZTabSet::MouseMove(ZPoint pt, uint8_t modifiers) {
  const int32_t h = HitTest(pt);
  if (h != hotTab_) {
    hotTab_ = h;
    Invalidate();
  }
  // Ends a drag whose button release did not arrive here.
  if ((modifiers & (zinput::kLeftButton | zinput::kMiddleButton | zinput::kRightButton)) == 0) draggedTab_ = -1;
  const int32_t d = draggedTab_;
  if (d < 0 || h < 0 || d == h || !displayOrder || displayOrder->empty()) return;
  const int32_t last = int32_t(displayOrder->size()) - 1;
  // Positions past the end of the order are limited to its last entry. Dragging from 0 to 2 in {0,
  // 1, 2} removes 0, leaving {1, 2}, and inserts it at 2, giving {1, 2, 0}.
  const int32_t from = std::min(d, last), to = std::min(h, last);
  const int32_t moved = (*displayOrder)[from];
  displayOrder->erase(displayOrder->begin() + from);
  displayOrder->insert(displayOrder->begin() + to, moved);
  Invalidate();
  // Both positions travel in one value, the old one in the low 32 bits and the new one in the high
  // 32.
  ZEventArgs32 args{nullptr, this, int64_t(uint32_t(d)) | (int64_t(h) << 32), 0};
  reorderEvent.ExecuteImmediately(&args);
  // The drag goes on from the new place, and the selection follows the moved tab.
  draggedTab_ = h;
  SetSelection(ZIntSource::Value(h), true);
}

int32_t ZTabSet::OnEvent(ZInputEvent& e) {
  // Event coordinates are made relative to the control, as StripRect and HitTest expect them.
  const ZPoint pt{e.x - placement.origin.x, e.y - placement.origin.y};
  const ZRect s = StripRect();
  const bool inStrip = pt.x >= s.left && pt.x <= s.right && pt.y >= s.top && pt.y <= s.bottom;
  switch (e.type) {
    case zinput::kLeftDoubleClick: {
      const int32_t p = inStrip ? HitTest(pt) : -1;
      ZTabSetTab* t = TabAt(p);
      // A double click toggles a tab that has an enable flag. For other tabs it falls through and
      // acts like a single press.
      if (t && t->enableFlag) {
        *t->enableFlag = !*t->enableFlag;
        OnTabEnableChanged(p);
        return 1;
      }
      [[fallthrough]];
    }
    case zinput::kLeftDown: {
      const int32_t p = inStrip ? HitTest(pt) : -1;
      if (p >= 0) {
        ZTabSetTab* t = TabAt(p);
        if ((e.modifiers & zinput::kCtrl) && t && t->page) {
          if (t->pageWindow.IsDetached())
            ReattachTab(p, true);
          else
            ShowTabInWindow(p);
          return 1;
        }
        SetSelection(ZIntSource::Value(p), true);
        // Set after the selection, so a drag can start from the pressed tab; MouseMove needs a
        // displayOrder to act on it.
        draggedTab_ = p;
      }
      MouseMove(pt, e.modifiers);
      return 1;
    }
    case zinput::kRightDown:
      return 1;
    case zinput::kLeftUp:
    case zinput::kFocusOut:
      draggedTab_ = -1;
      return ZControl::OnEvent(e);
    case zinput::kRightUp:
      // A scrolling set opens its menu of tabs, since some may be out of view. A fitting set pops
      // the page under the mouse out instead.
      if (!(tabFlags & kFitAll)) {
        ShowTabMenu();
        return 1;
      }
      if (int32_t p = HitTest(pt); p >= 0 && ShowTabInWindow(p)) return 1;
      return ZControl::OnEvent(e);
    case zinput::kMouseMove:
      MouseMove(pt, e.modifiers);
      return 1;
    case zinput::kKeyDown:
      // Key 39 goes one tab on, 37 one back. Unlike StepPage this stops at the ends and does not
      // skip disabled tabs; the keys are consumed even there.
      if (e.key == 39 || e.key == 37) {
        const int32_t sel = Selection();
        if (e.key == 39 && sel < Count() - 1) SetSelection(ZIntSource::Value(sel + 1), true);
        if (e.key == 37 && sel > 0) SetSelection(ZIntSource::Value(sel - 1), true);
        return 1;
      }
      return ZControl::OnEvent(e);
    case zinput::kKeyUp:
      if (e.key == 39 || e.key == 37) return 1;
      return ZControl::OnEvent(e);
    default:
      return ZControl::OnEvent(e);
  }
}

int32_t ZTabSet::OnWindowMouse(ZControl* child, ZInputEvent& e) {
  if (e.type != zinput::kKeyDown && e.type != zinput::kKeyUp) return ZControl::OnWindowMouse(child, e);
  // Keys are offered as shortcuts to the page of the selected tab alone. The result 1 reports that
  // the page took them; on release it is asked whether it has a match.
  ZTabSetTab* t = TabAt(Selection());
  if (!t || !t->page) return 0;
  if (e.type == zinput::kKeyDown) {
    ZShortcutArgs args;
    args.control = this;
    args.key = e.key;
    args.modifiers = e.modifiers;
    return t->page->shortcutEvent.Post(&g_mainEventQueue, args) ? 1 : 0;
  }
  return t->page->shortcutEvent.MatchesRelease(e.key, e.modifiers, false) ? 1 : 0;
}

int32_t ZTabSet::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  const int32_t p = HitTest(point);
  // With a displayOrder the selected tab gets cursor 9, since it can be dragged; other tabs get 4.
  if (p >= 0) return p == Selection() ? (displayOrder ? 9 : 4) : 4;
  return ZControl::GetCursorAt(point, custom);
}

// --- state ----------------------------------------------------------------------

bool ZTabSet::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  // Saves the display position, already limited to the existing tabs.
  item.SetAttribute(kSelected, ZVariant(Selection()));
  return true;
}

void ZTabSet::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  if (tabs_.empty()) return;
  const ZVariant* v = item.FindAttribute(kSelected);
  // Without a saved value the current selection is used. A saved position beyond the present tabs
  // is limited to the last one, and loading posts no change.
  const int32_t wanted = Clamped(v ? v->AsInt() : *selection_);
  SetSelection(ZIntSource::Value(wanted), false);
}
