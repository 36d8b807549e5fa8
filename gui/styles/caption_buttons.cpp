/*
 * Makes the bar of buttons over a control's caption band and keeps it in step with the control.
 * UpdateCaptionButtons attaches a ZCaptionButtons object on first use; its Update then empties the
 * panel's row and refills it from the header buttons and the standard ones. Measuring goes through
 * PrepareForMeasure, so GetCaptionExtent reads the width of an updated panel, and Placed fits the
 * panel to the final size. The bar hangs in the control's cacheSlots and a holder in each header
 * button's handlers, so RemoveCaptionButtons has to clear both.
 */
#include "gui/styles/caption_buttons.h"

#include <algorithm>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"
#include "gui/factory/object_layout.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control_help.h"
#include "gui/window/control_tree.h"
#include "gui/window/window_p.h"

namespace {

using kv::gui_internal::PainterOf;
using kv::gui_internal::ZRelayoutHold;

constexpr int32_t kHelpIcon = 30, kCollapseIcon = 31, kExpandIcon = 32, kMinimizeIcon = 29, kMaximizeIcon = 33, kCloseIcon = 26;

// Null when the control is painted by a style of another class, so callers have to check.
ZTexturedStyle* TexturedStyleOf(const ZControl* c) { return dynamic_cast<ZTexturedStyle*>(PainterOf(c)); }

// What a header button keeps of the caption button made for it.
struct ZCaptionButtonHolder : ZPropertyObject {
  // A plain pointer: freeing the holder leaves the button alone, and destroying the button leaves
  // this pointer dangling unless the holder is detached too.
  ZCaptionButton* button = nullptr;
};

ZCaptionButtonHolder* HolderOf(ZHeaderButton* d) {
  ZHashSetB::Slot* s = d->handlers.Find(ZCaptionButtons::kHolderTag);
  return s ? static_cast<ZCaptionButtonHolder*>(s->value.AsObject()) : nullptr;
}

ZContentRef StdIcon(int32_t index) {
  ZContentRef icon;
  ZContentRef::FromIcon(icon, index, 0);
  return icon;
}

// Stores an object in an attachment set under a tag, replacing what the tag held.
template <class Set>
void Attach(Set& set, int32_t tag, ZPropertyObject* object, bool owned) {
  // A tag already present has its value replaced in place, so the set does not grow.
  if (auto* s = set.Find(tag)) {
    ZPropertyHandle h = ZPropertyHandle::Object(object, owned);
    s->value.TakeOver(h);
    return;
  }
  ZPropertyHandle h = ZPropertyHandle::Object(object, owned);
  set.Insert(tag, h);  // a full set throws; the handle still owns the object then
}

template <class Set>
void Detach(Set& set, int32_t tag) {
  // A tag that is not in the set is no error.
  if (auto* s = set.Find(tag)) s->Free();
}

// The header button a caption button shows, kept in the button's attachment set.
struct ZDefinitionRef : ZPropertyObject {
  explicit ZDefinitionRef(ZHeaderButton* d) : definition(d) {}
  ZHeaderButton* definition;
};

}  // namespace

// ---- the spacer ------------------------------------------------------------------

ZCaptionTextSpacer::ZCaptionTextSpacer(ZControl* panel, ZControl* captioned)
    : ZPanel(panel, ZString("Dummy"), false), owner(captioned) {
  flags.passThroughInput = true;
  flags.overlayControl = false;
  enableSaveState = false;
}

// Caches the width that GetExtraBorders hands out later, so it has to run before the spacer is
// measured. Without a textured style or a caption record the width is 0.
void ZCaptionTextSpacer::PrepareForLayout() {
  ZPanel::PrepareForLayout();
  int32_t width = 0;
  ZTexturedStyle* style = TexturedStyleOf(owner);
  const ZCaptionElement* k = style ? style->CaptionRecordOf(owner) : nullptr;
  if (k) {
    // GetFont answers null outside 0 to 7, so a record's index is forced into that range.
    const int32_t font = std::clamp(k->captionFont, 0, 7);
    const ZContentRef content = owner->GetCaptionContent();
    const ZContent* c = content.Get();
    if (c && (c->Has(ZContent::kRichText) || c->Has(ZContent::kIconSet))) {
      ZContentRef copy = content;
      // The font index is set on a writable copy; the owner's caption content keeps its own.
      copy.MakeWritable().fontIndex = font;
      // The drawer is needed only for measuring, so its bitmap can be empty.
      ZBitmap none;
      ZDrawerToZBitmap drawer(none, owner->MakeStyleContext());
      width = ::GetContentSize(copy, drawer).x;
    } else {
      const bool saved = owner->flags.upperCase;
      // GetFont takes the upper-case flag from the control, so the caption's own flag stands in
      // while the text is measured. The saved value has to go back, or the control's contents
      // would change case as well.
      owner->flags.upperCase = owner->flags.upperCaseCaption;
      if (ZFont* f = style->GetFont(font, owner, owner->GetPaintState()))
        width = ZFont::GetTextExtent(*f, owner->Caption()).x;
      owner->flags.upperCase = saved;
    }
    // Added even to an empty caption: a text 50 wide reserves 58, no text reserves 8.
    width += 8;
  }
  extraWidth_ = width;
}

void ZCaptionTextSpacer::GetExtraBorders(int32_t& x, int32_t& y) {
  x = extraWidth_;
  y = 0;
}

// ---- the buttons -----------------------------------------------------------------

ZCaptionButton::ZCaptionButton(ZControl* panel, const ZString& name, const ZContentRef& icon,
                               ZHeaderButton* d)
    : ZButton(panel, name, icon), definition(d) {
  buttonClickEvent.Connect(this, &ZCaptionButton::OnClicked);
}

// Standard buttons have no definition and just run their action. For a header button the new
// switch state is written back before any handler runs, so handlers read the state after the
// click; changed makes the next Update set the button from it.
void ZCaptionButton::OnClicked(ZEventArgs32*) {
  if (!definition) {
    if (action) action();
    return;
  }
  ZHeaderButton* d = definition;
  if (d->moreFlags & ZHeaderButton::kSwitch) {
    d->state.value = IsSwitched() ? 1 : 0;
    d->changed = true;
  }
  // A handler may destroy this button, for instance by closing its window. The mark reports that,
  // and then neither the button nor its header button is touched again.
  ZDestroyMark mark(this);
  // The value carries the header button's address, so that one handler can tell several buttons
  // apart; the sender is the caption button.
  ZEventArgs32 args{nullptr, this, static_cast<int64_t>(reinterpret_cast<intptr_t>(d)), 0};
  d->events[0].ExecuteImmediately(&args);
  if (mark.destroyed) return;
  if (d->onClick) d->onClick();
}

void ZCaptionButton::PaintContent(ZDrawer& drawer) {
  ZButton::PaintContent(drawer);
  const ZPoint s = EffectiveSize();
  // Below 6 pixels in either direction there is no room for a frame. A button of 30 by 20 passes
  // {1, 1, 28, 18}.
  if (!IsFocused() || s.x < 6 || s.y < 6) return;
  ZColor text;
  drawer.GetStyleColor(text, 1);
  drawer.Rectangle({1, 1, s.x - 2, s.y - 2}, text, zmode::kAlphaBlend);
}

// ---- the panel -------------------------------------------------------------------

ZCaptionPanel::ZCaptionPanel(ZControl* captioned, const ZCaptionElement* k)
    : ZPanel(captioned, ZString("CaptionPanel"), false), record(k) {
  // Not a part of the owner's layouts: it lies over the caption band.
  flags.overlayControl = true;
  flags.passThroughInput = true;
  flags.passive = false;
  autoSize = false;
  enableSaveState = false;
  help.useParentHelp = true;
  // Part of its owner's frame, not a group of the owner's contents.
  help.helpRoot = false;
  SetControlType(ZControlType::kNoBackground);
  spacer = new ZCaptionTextSpacer(this, captioned);
  // The buttons keep to the right edge; the spacer, first in the row, takes the rest.
  spacer->flags.transparent = true;
  row = new ZObjectLayout(this, ZObjectLayout::kHorizontal);
  row->reverse = true;
  captionEvent.Connect(this, &ZCaptionPanel::OnCaptionDoubleClick);
}

int32_t ZCaptionPanel::OnEvent(ZInputEvent& event) {
  // The bar keeps a right press, so that its release comes back here as the click
  // the window's documentation shortcuts listen to; the window would take it.
  if (event.type == zinput::kRightDown) {
    ZControl::OnEvent(event);
    return 1;
  }
  if (event.type != zinput::kLeftDoubleClick) return ZControl::OnEvent(event);
  // The modifiers travel in the value, where OnCaptionDoubleClick looks for Ctrl.
  ZEventArgs32 args{nullptr, this, event.modifiers, 0};
  // Posted and not executed here, so the owner folds or changes size only after this input event
  // has been dealt with.
  captionEvent.Post(&g_mainEventQueue, args);
  return 1;
}

void ZCaptionPanel::AdjustMinimalSize(ZPoint& size) {
  // PlacePanel takes these two borders off the owner's width, so they are added to the width asked
  // for. A row needing 100 with borders 4 and 6 asks for 110, and an owner 110 wide gives the
  // panel its 100.
  if (record) size.x += record->contentLeftBorder + record->contentRightBorder;
}

void ZCaptionPanel::OnCaptionDoubleClick(ZEventArgs32* args) {
  ZControl* o = Parent();
  if (!o) return;
  // Folding wins over maximizing, also for a window that can do both.
  if (o->collapse.collapsable) {
    o->ToggleCollapsed();
    return;
  }
  if (!o->IsWindow()) return;
  const uint8_t modifiers = uint8_t(args->value);
  // Ctrl skips maximizing and goes on to the sizing below, as does a window without a maximize
  // button or a resizable frame.
  if (o->flags.maximizeButton && o->IsFrameResizable(true) && !(modifiers & zinput::kCtrl)) {
    o->ToggleMaximize();
    return;
  }
  if (o->IsMaximized()) o->Restore();
  // The stored minimal size is marked invalid first, so that ComputeMinimalSize works it out
  // afresh before the layout runs.
  o->placement.minimalSizeValid = false;
  o->ComputeMinimalSize();
  ZControl::UpdateLayout(o);
}

// ---- the caption buttons object --------------------------------------------------

ZCaptionButtons* ZCaptionButtons::Of(const ZControl* control) {
  // Null until UpdateCaptionButtons has attached a bar to the control.
  auto* s = const_cast<ZControl*>(control)->cacheSlots.Find(kTag);
  return s ? static_cast<ZCaptionButtons*>(s->value.AsObject()) : nullptr;
}

void SortCaptionButtonDefinitions(std::vector<ZHeaderButton*>& list) {
  // Read as signed, a kind of 0xFF is -1 and sorts before 0. Equal kinds keep the order in which
  // the control lists them.
  std::stable_sort(list.begin(), list.end(), [](const ZHeaderButton* a, const ZHeaderButton* b) {
    return int8_t(a->kind) < int8_t(b->kind);
  });
}

void ZCaptionButtons::PlacePanel(ZControl* c) {
  const ZCaptionElement* k = panel->record;
  if (!k) return;
  const ZPoint es = c->EffectiveSize();
  panel->placement.position = {k->contentLeftBorder, k->contentTopBorder};
  // Clamped at 0 for controls smaller than the borders: with borders 5 and 5, a width of 100
  // leaves 90 and a width of 8 leaves 0, not -2.
  panel->placement.size = {std::max(0, es.x - k->contentLeftBorder - k->contentRightBorder),
                           std::max(0, k->captionImageHeight - k->contentTopBorder - k->contentBottomBorder)};
}

// Brings one button up to date and appends it to the row, so the order of calls is the order in
// the row. A button is made the first time it is shown; before that its slot stays null. The name,
// click, mouse receiver and definition count only when it is made, later calls renew just icon,
// visibility, colour and gap.
bool ZCaptionButtons::SetButton(ZCaptionButton*& slot, bool shown, const ZString& name, const ZContentRef& icon,
                                std::function<void()> click, ZControl* mouseReceiver, bool gap,
                                ZHeaderButton* d) {
  // A hidden button keeps its object for later but is not added to the row, which Update has
  // emptied.
  if (!shown) {
    if (slot) slot->SetVisible(false);
    if (slot && slot->gap) slot->gap->SetVisible(false);
    return false;
  }
  bool made = false;
  if (slot) {
    slot->SetContent(icon);
    slot->SetVisible(true);
  } else {
    auto* b = new ZCaptionButton(panel, name, icon, d);
    // Only a header button without kBackground gets type 1; standard buttons and the other header
    // buttons get 9.
    b->SetControlType(d && !(d->flags & ZHeaderButton::kBackground) ? 1 : 9);
    b->flags.tabStop = d && (d->moreFlags & ZHeaderButton::kFocusStop);
    if (d) {
      // These settings are read once, when the button is made. Update renews help, visibility,
      // enabling, colour and switch state on later passes, but not the alpha, width ratio, minimal
      // size or second content.
      b->contentAlpha = (d->flags & ZHeaderButton::kFullAlpha) ? 255 : 180;
      b->layoutRatio.x = d->layoutRatioX;
      b->minClientSize = {d->rangeLow, d->minHeight};
      if (!(d->moreFlags & ZHeaderButton::kVisibleWhenMade)) b->SetVisible(false);
      if (!d->secondContent.IsEmpty()) b->SetSecondContent(d->secondContent);
      if (d->moreFlags & ZHeaderButton::kSwitch) {
        b->state |= ZButton::kSwitchable;
        b->SetSwitched(d->state.value != 0);
      }
    } else {
      b->layoutRatio.x = 0;
    }
    b->action = std::move(click);
    if (mouseReceiver) b->rightClickEvent.Connect(mouseReceiver, &ZControl::OnCaptionMouse);
    slot = b;
    made = true;
  }
  panel->row->AddControlAndResetPlacement(slot);
  slot->SetColorize(panel->Colorize());
  // Update uses this count to tell whether a header button is the first in the row.
  ++added;
  if (gap) {
    if (!slot->gap) {
      slot->gap = new ZControl(panel, ZString("Gap"));
      slot->gap->SetControlType(ZControlType::kEmpty);
      slot->gap->minClientSize = {8, 1};
      slot->gap->layoutRatio = {0, 100};
      slot->gap->enableSaveState = false;
      slot->gap->flags.tabStop = false;
    }
    slot->gap->SetVisible(true);
    panel->row->AddControlAndResetPlacement(slot->gap);
  } else if (slot->gap) {
    slot->gap->SetVisible(false);
  }
  return made;
}

bool ZCaptionButtons::Update(ZTexturedStyle& style, ZControl* c) {
  const ZCaptionElement* k = style.CaptionRecordOf(c);
  // Held for the whole rebuild, during which the row is empty for a while.
  ZRelayoutHold hold(c->Window());
  if (!k) {
    // The record may belong to a variant a rebuild deletes.
    panel->record = nullptr;
    return panel->SetVisible(false);
  }
  panel->record = k;
  PlacePanel(c);
  panel->SetColorize(c->Colorize());

  while (panel->row->Controls().Count() > 0) panel->row->RemoveControl(panel->row->Controls()[0]);
  // The row was just emptied, so the spacer goes back in first and keeps its place before the
  // buttons.
  panel->row->AddControlAndResetPlacement(panel->spacer);
  panel->spacer->layoutRatio.x = c->flags.centerCaption ? 100 : 0;
  added = 0;

  // A copy, so that sorting does not reorder the control's own list.
  std::vector<ZHeaderButton*> defs = c->HeaderButtons();
  SortCaptionButtonDefinitions(defs);
  for (ZHeaderButton* d : defs) {
    ZCaptionButtonHolder* holder = HolderOf(d);
    if (!holder) {
      holder = new ZCaptionButtonHolder;
      try {
        Attach(d->handlers, kHolderTag, holder, true);
      } catch (...) {
        delete holder;
        throw;
      }
    }
    // The first button gets no gap even if it asks for one. A header button whose kShown is clear
    // still counts as added.
    const bool gap = added > 0 && (d->flags & ZHeaderButton::kGapBefore);
    // No click function is needed: with a definition, OnClicked goes to the header button's event
    // and onClick.
    SetButton(holder->button, true, d->name, d->icon, nullptr, nullptr, gap, d);
    ZCaptionButton* b = holder->button;
    if (!b->cacheSlots.Find(ZCaptionButton::kDefinitionTag)) {
      auto* ref = new ZDefinitionRef(d);
      try {
        Attach(b->cacheSlots, ZCaptionButton::kDefinitionTag, ref, true);
      } catch (...) {
        delete ref;
        throw;
      }
    }
    b->SetHelp(d->help);
    // SetButton has just made the button visible; the header button's own flag has the last word.
    b->SetVisible((d->flags & ZHeaderButton::kShown) != 0);
    b->SetEnabled((d->flags & ZHeaderButton::kFollowsOwner) ? c->IsEnabled()
                                                             : (d->flags & ZHeaderButton::kEnabled) != 0);
    // A colour with a zero top byte means none of its own: 0x00FF0000 leaves the panel's colour
    // that SetButton applied, 0xFFFF0000 replaces it.
    if (d->colour >> 24) b->SetColorize(d->colour);
    if (d->moreFlags & ZHeaderButton::kSwitch) {
      b->state |= ZButton::kSwitchable;
      // The definition's state wins over the button's. changed forces the call even when both
      // already agree, and is cleared below once the state has been passed on.
      if (d->changed || b->IsSwitched() != (d->state.value != 0)) b->SetSwitched(d->state.value != 0);
    }
    d->changed = false;
  }

  const bool window = c->IsWindow();
  bool stops = false;
  for (const ZHeaderButton* d : defs) stops = stops || (d->moreFlags & ZHeaderButton::kFocusStop);
  // A control that uses its parent's help gets no Help button of its own.
  SetButton(help, c->help.showHelp && !c->help.useParentHelp, ZString("Help"), StdIcon(kHelpIcon),
            [c] {
              // The help slot is asked at the time of the click, so nothing happens if it is empty
              // then.
              if (auto* h = g_controlHelpSlot.Get()) h->OnHelpButton(c);
            },
            c, false, nullptr);
  // A caption that offers its own buttons to the keyboard offers its Help too, and so
  // do its window's panels; other captions keep all their buttons to the mouse.
  bool windowStops = false;
  // Only a control inside a window looks at the window's header buttons; for a window itself,
  // stops already covers them.
  if (!window && c->Window())
    for (const ZHeaderButton* d : c->Window()->HeaderButtons())
      windowStops = windowStops || (d->moreFlags & ZHeaderButton::kFocusStop);
  if (help) help->flags.tabStop = stops || windowStops;
  // A collapsed control shows what a click does to it: the picture of the opposite state.
  SetButton(collapse, c->HasCollapseButton(), ZString("Collapse"),
            StdIcon(c->IsCollapsed() ? kExpandIcon : kCollapseIcon), [c] { c->ToggleCollapsed(); }, c, false,
            nullptr);
  // A panel's own button is a control of the page: the keyboard reaches it, also while
  // the panel is collapsed and it is all there is. A window's stays with its frame.
  if (collapse) collapse->flags.tabStop = !window;
  SetButton(minimize, c->flags.minimizeButton && window && c->CanMinimize(), ZString("Minimize"),
            StdIcon(kMinimizeIcon), [c] { c->Minimize(); }, c, false, nullptr);
  const bool maximizable = window && c->flags.maximizeButton && c->IsFrameResizable(true);
  // SetButton returns true only when it made the button, so the state bits below are set once.
  if (SetButton(maximize, maximizable, ZString("Maximize"), StdIcon(kMaximizeIcon),
                [this, c] {
                  c->ToggleMaximize();
                  // The backend may report the new size later, or never (headless).
                  if (maximize) maximize->SetSwitched(c->IsMaximized());
                },
                c, false, nullptr)) {
    // It shows the window's state; the click leaves the switching to the window.
    maximize->state = uint8_t((maximize->state | ZButton::kSwitchable) & ~ZButton::kSwitchOnClick);
  }
  // Done on each update, since the window may have been maximized by other means than this button.
  // A maximizable window has its button by now, so the pointer is not null.
  if (maximizable) maximize->SetSwitched(c->IsMaximized());
  SetButton(close, c->flags.closeButton && window, ZString("Close"), StdIcon(kCloseIcon),
            [c] { c->CloseByButton(); }, c, false, nullptr);
  return panel->SetVisible(true);
}

// ---- the style's operations ------------------------------------------------------

const ZCaptionElement* ZTexturedStyle::CaptionRecordOf(const ZControl* control) const {
  return GetCaptionElement(control->ControlType(), control->CaptionType());
}

// Room the caption takes. Without a record that is just the border above and below. With one, the
// border is added to the height unless the background runs under the caption: a height of 24 and a
// border of 3 give 27, or 24 with backgroundUnderCaption. A missing or hidden bar adds no width.
ZPoint ZTexturedStyle::GetCaptionExtent(ZControl* control) {
  const ZPoint border = BorderOf(control, 0);
  const ZCaptionElement* k = CaptionRecordOf(control);
  if (!k) return {0, 2 * border.y};
  const ZCaptionButtons* bar = ZCaptionButtons::Of(control);
  const int32_t width = bar && bar->panel->IsVisible() ? bar->panel->placement.minimalSize.x : 0;
  return {width, k->captionHeight + (k->backgroundUnderCaption ? 0 : border.y)};
}

// Null for a null definition and for one that has had no caption button made yet.
ZControl* ZTexturedStyle::GetCaptionButtonOfDefinition(ZHeaderButton* definition) {
  ZCaptionButtonHolder* holder = definition ? HolderOf(definition) : nullptr;
  return holder ? holder->button : nullptr;
}

bool ZTexturedStyle::UpdateCaptionButtons(ZControl* control) {
  // Framed elements paint the caption text through the hook once a caption bar exists.
  if (!g_captionTextPainter)
    g_captionTextPainter = [](ZTexturedStyle& style, ZControl* c, ZDrawer& drawer) { style.PaintCaption(c, drawer); };
  const ZCaptionElement* k = CaptionRecordOf(control);
  ZCaptionButtons* bar = ZCaptionButtons::Of(control);
  // Without a record an existing bar is still updated, which hides its panel; with no bar there is
  // nothing to do, and none is made.
  if (!k) return bar ? bar->Update(*this, control) : true;
  if (!bar) {
    auto* made = new ZCaptionButtons;
    {
      ZRelayoutHold hold(control->Window());
      made->panel = new ZCaptionPanel(control, k);
      // Right clicks on the text room and on the bare panel both reach the control's
      // OnCaptionMouse, as those on the standard buttons do.
      made->panel->spacer->rightClickEvent.Connect(control, &ZControl::OnCaptionMouse);
      made->panel->rightClickEvent.Connect(control, &ZControl::OnCaptionMouse);
    }
    try {
      Attach(control->cacheSlots, ZCaptionButtons::kTag, made, true);
    } catch (...) {
      ZControl::Destroy(made->panel);
      delete made;
      throw;
    }
    bar = made;
  }
  return bar->Update(*this, control);
}

// The holders go first: they point at buttons that die with the panel, and a holder left behind
// would make a later Update reuse a dead button. The bar goes last because its panel pointer is
// needed until then.
void ZTexturedStyle::RemoveCaptionButtons(ZControl* control) {
  ZCaptionButtons* bar = ZCaptionButtons::Of(control);
  if (!bar) return;
  const std::vector<ZHeaderButton*>& defs = control->HeaderButtons();
  for (auto it = defs.rbegin(); it != defs.rend(); ++it) Detach((*it)->handlers, ZCaptionButtons::kHolderTag);
  ZControl::Destroy(bar->panel);
  Detach(control->cacheSlots, ZCaptionButtons::kTag);
}

// The bar has to be current before measuring, since GetCaptionExtent takes its width from the
// panel.
void ZTexturedStyle::PrepareForMeasure(ZControl* control) { UpdateCaptionButtons(control); }

ZPoint ZTexturedStyle::CollapsedSize(ZControl* control) {
  // Without a caption nothing would be left to show, so the answer is zero and not the two borders
  // GetCaptionExtent would give.
  if (!CaptionRecordOf(control)) return {0, 0};
  return GetCaptionExtent(control);
}

void ZTexturedStyle::Placed(ZControl* control) {
  ZCaptionButtons* bar = ZCaptionButtons::Of(control);
  if (!bar || !bar->panel->IsVisible() || !CaptionRecordOf(control)) return;
  // Looked up again because the control may now be painted by another variant of the style;
  // PlacePanel reads its borders from this record.
  bar->panel->record = CaptionRecordOf(control);
  bar->PlacePanel(control);
  // Catches a window whose maximized state changed after the click or without one.
  if (bar->maximize && bar->maximize->IsVisible()) bar->maximize->SetSwitched(control->IsMaximized());
}
