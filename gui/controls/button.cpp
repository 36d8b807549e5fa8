/*
 * Turns mouse and key events into clicks, switching, modal results and painted feedback, and
 * repeats the click while a repeater is held. The event methods keep the pressed bits in state,
 * RepaintPress shows them, and the press and release hooks decide when Click runs. Click switches
 * first, then posts the change event, then raises the click event, whose handler may destroy the
 * button. The on/off state lives behind switchedFlag_ or, once a group is set, in an integer its
 * members share. A layout pass outside RepaintPress cancels a press.
 */
#include "gui/controls/button.h"

#include <algorithm>
#include <cmath>

#include "data/data_item.h"
#include "gui/content/content.h"
#include "gui/window/control_tree.h"
#include "gui/window/dialog_buttons.h"

namespace {

const char* const kModalNames[] = {"none", "ok", "cancel", "yes", "no"};

// The position in kModalNames is the modal value, so the order of that table matters: " Cancel "
// is trimmed, matches in any case and gives 2. Unknown or empty text gives 0, which Click treats
// as no modal result.
int32_t ModalValueOf(ZString text) {
  text.TrimLeft();
  text.TrimRight();
  for (int32_t i = 0; i < 5; ++i)
    if (text.EqualsNoCase(ZString(kModalNames[i]))) return i;
  return 0;
}

void PostChange(ZControl* c) {
  ZEventArgs24 args{nullptr, c, 0};
  c->changeEvent.Post(&g_mainEventQueue, args);
}

}  // namespace

// --- ZButtonBase -------------------------------------------------------------------

ZButtonBase::ZButtonBase(ZControl* parent, const ZString& id) : ZContentControl(parent, id) {}

void ZButtonBase::ResetState() {
  ZControl::ResetState();
  ZEventArgs24 args{nullptr, this, 0};
  resetEvent.ExecuteImmediately(&args);
}

// --- ZButton: construction and state -------------------------------------------------

ZButton::ZButton(ZControl* parent, const ZString& id, const ZContentRef& content) : ZButtonBase(parent, id) {
  // Comes before any content is set: it points switchedFlag_ and alternativeFlag_ at the button's
  // own flags, which other methods read without a null check.
  InitState();
  ZContentRef copy = content;
  OnContentChanged(copy);
  SetContent(copy);
}

ZButton::ZButton(ZControl* parent, const ZString& id, const ZContentRef& content, ZBinding<bool>* switchState)
    : ZButton(parent, id, content) {
  // InitState has already set kSwitchOnClick, so this bit is enough for Click to toggle. A bound
  // switchState hands over its storage, while an unbound one only supplies the starting value.
  state |= kSwitchable;
  flags.hoverHighlight = true;
  if (switchState && switchState->IsBound())
    BindSwitchedFlag(switchState->Storage());
  else if (switchState && switchState->HasValue())
    ownSwitched_ = switchState->Get();
}

ZButton::ZButton(ZControl* parent, const ZString& id, ZStandardButtonKind kind) : ZButtonBase(parent, id) {
  struct Standard {
    const char* caption;
    int32_t icon;
    int32_t modal;
  };
  // Rows are picked by the integer value of the kind. The last number is the modal value, so Close
  // ends a dialog with 2 just as Cancel does, and Process with 0 leaves it open. A kind outside 0
  // to 5 gets no content.
  static const Standard kKinds[] = {{"Ok", 45, 1}, {"Cancel", 46, 2}, {"Close", 26, 2},
                                    {"Yes", 45, 3}, {"No", 46, 4},     {"Process", 113, 0}};
  InitState();
  const int32_t k = static_cast<int32_t>(kind);
  if (k >= 0 && k < 6) {
    SetContent(ZDialogRows::MakeIconTextContent(ZString(kKinds[k].caption), kKinds[k].icon, 1));
    modalValue = kKinds[k].modal;
  }
  if (minClientSize.y < 24) minClientSize.y = 24;
}

void ZButton::InitState() {
  state = kSwitchOnClick;
  options = 0;
  ownSwitched_ = ownAlternative_ = false;
  switchedFlag_ = &ownSwitched_;
  alternativeFlag_ = &ownAlternative_;
  group_ = nullptr;
  switchedValue = 0;
  unswitchedValue = -1;
  nextInGroup = nullptr;
  backgroundColourIndex = -1;
  backgroundColour = 0;
  pressedHighlight = highlightAlpha = 255;
  forcedBackground = -1;
  modalValue = 0;
  SetControlType(ZControlType::kButton);
  flags.passive = false;  // repaints on a press and a release
}

bool ZButton::IsSwitched() const { return group_ ? *group_ == switchedValue : *switchedFlag_; }

// Needs group_ to be set. With the shared integer at 2, pressing the button whose switchedValue is
// 5 stores 5; pressing it again changes nothing unless kUnswitchable is set, which stores
// unswitchedValue, -1 by default.
void ZButton::PressInGroup() {
  if (*group_ == switchedValue) {
    if (state & kUnswitchable) *group_ = unswitchedValue;
  } else {
    // Must run before the shared value is overwritten, because the old value tells which member to
    // repaint. The walk ends at null or back at this button, so a ring through it terminates.
    for (ZButton* b = nextInGroup; b && b != this; b = b->nextInGroup)
      if (b->switchedValue == *group_) b->Invalidate();
    *group_ = switchedValue;
  }
  Invalidate();
}

void ZButton::SetSwitched(bool on) {
  if (group_) {
    PressInGroup();
    return;
  }
  if (*switchedFlag_ == on) return;
  *switchedFlag_ = on;
  MeasureChanged();
  Invalidate();
}

void ZButton::SetSwitchedValue(int32_t value) {
  switchedValue = value;
  Invalidate();
}

void ZButton::SetUnswitchedValue(int32_t value) {
  unswitchedValue = value;
  Invalidate();
}

void ZButton::SetSwitchGroup(int32_t* value) {
  group_ = value;
  Invalidate();
}

void ZButton::ReplaceContent(ZContentRef& slot, const ZContentRef& content) {
  {
    // GetPaintContent takes the same lock, so painting can't pick up a slot between the assignment
    // and the adjustment in OnContentChanged.
    ZLockGuard hold(buttonContentLock_);
    slot = content;
    OnContentChanged(slot);
  }
  Invalidate();
}

void ZButton::SetSwitchedContent(const ZContentRef& content) {
  ReplaceContent(switchedContent_, content);
  state |= kSwitchedContentSet;
}

void ZButton::ClearSwitchedContent() {
  // Only the bit goes; the content stays in its slot, ignored by GetPaintContent until the bit is
  // set again.
  state &= uint8_t(~kSwitchedContentSet);
  Invalidate();
}

void ZButton::SetAlternativeContent(const ZContentRef& content) { ReplaceContent(alternativeContent_, content); }
void ZButton::SetSecondContent(const ZContentRef& content) { ReplaceContent(secondContent_, content); }

void ZButton::OnContentChanged(ZContentRef& content) { content.MakeWritable().definitionAlignment = 0; }

void ZButton::RegisterDialogButton() {
  options |= kDialogButton;
  fontIndex = 1;
  ZControl* w = Window();
  if (std::find(w->dialogButtons.begin(), w->dialogButtons.end(), this) == w->dialogButtons.end())
    w->dialogButtons.push_back(this);
}

void ZButton::ReadAttributes(ZDataItem& node) {
  ZContentControl::ReadAttributes(node);
  if (node.GetAttributeInt(ZHashedKey(""), 0) != 0) RegisterDialogButton();
  // A missing attribute leaves the bit as it was; a present one sets or clears it, so a node can
  // also turn a default off.
  auto flag = [&](const char* name, uint8_t& bits, uint8_t bit) {
    ZHashedKey key(name);
    if (!node.HasAttribute(key)) return;
    bits = node.GetAttributeFlag(key, false) ? uint8_t(bits | bit) : uint8_t(bits & ~bit);
  };
  flag("switchable", state, kSwitchable);
  flag("unswitchable", state, kUnswitchable);
  flag("buttoncolored", options, kColoured);
  if (node.HasAttribute(ZHashedKey("switched"))) SetSwitched(node.GetAttributeFlag(ZHashedKey("switched"), false));
  if (node.HasAttribute(ZHashedKey("switchedvalue")))
    SetSwitchedValue(node.GetAttributeInt(ZHashedKey("switchedvalue"), 0));
  if (node.HasAttribute(ZHashedKey("unswitchedvalue")))
    SetUnswitchedValue(node.GetAttributeInt(ZHashedKey("unswitchedvalue"), -1));
  if (node.HasAttribute(ZHashedKey("modalvalue")))
    modalValue = ModalValueOf(node.GetAttributeText(ZHashedKey("modalvalue"), ZString()));
  if (node.HasAttribute(ZHashedKey("showbackground")))
    SetShowBackground(node.GetAttributeFlag(ZHashedKey("showbackground"), true));
}

// --- input ---------------------------------------------------------------------------

bool ZButton::OnPress(ZPoint) { return true; }
void ZButton::OnKeyPress(ZPoint) {}
void ZButton::OnKeyRelease(ZPoint at) { Click(at); }

void ZButton::OnRelease(ZPoint point) {
  // Records carry window coordinates.
  const ZPoint at{point.x - placement.origin.x, point.y - placement.origin.y};
  const ZRect& v = placement.visibleRect;
  if (at.x < v.left || at.x > v.right || at.y < v.top || at.y > v.bottom) return;
  if (flags.roundHitArea) {
    const ZPoint s = EffectiveSize();
    // The radius is half the shorter side: a 40 x 20 button has radius 10 around (20, 10), so a
    // release at (32, 10) is 12 away and does not click.
    const double r = std::min(s.x, s.y) / 2.0;
    const double dx = at.x - s.x / 2.0, dy = at.y - s.y / 2.0;
    if (std::sqrt(dx * dx + dy * dy) > r) return;
  }
  Click(point);
}

void ZButton::Click(ZPoint at) {
  ZDestroyMark mark(this);
  if ((state & kSwitchable) && (state & kSwitchOnClick)) {
    if (group_)
      PressInGroup();
    else {
      *switchedFlag_ = !*switchedFlag_;
      MeasureChanged();
      Invalidate();
    }
  }
  PostChange(this);
  ZEventArgs32 args{nullptr, this, at.x, at.y};
  if (modalValue == 0) {
    buttonClickEvent.Post(&g_mainEventQueue, args);
    return;
  }
  // Run at once instead of queued, so the handler has finished before the dialog ends. It may
  // destroy the button, hence the check before Window() is used.
  buttonClickEvent.ExecuteImmediately(&args);
  if (mark.destroyed) return;
  Window()->EndModal(modalValue);
}

void ZButton::RepaintPress() {
  ZControl* w = Window();
  if (!w || !w->placement.laidOut) return;
  if (IsWindow()) {
    RelayoutWindow();
  } else if (IsVisible()) {
    Invalidate();
    // UpdatePlacement clears the pressed bits, and in a repeater stops the timer, unless this flag
    // is set; without it the forced pass could undo the press being shown.
    repaintingPress_ = true;
    UpdatePlacementTree();
    repaintingPress_ = false;
  }
}

int32_t ZButton::OnEvent(ZInputEvent& r) {
  const ZPoint at{r.x, r.y};
  switch (r.type) {
    case zinput::kLeftDown:
    case zinput::kLeftDoubleClick: {
      const uint8_t m = r.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift);
      if (m == (zinput::kCtrl | zinput::kAlt)) return 1;
      // Set before OnPress, because a hook that returns false withdraws the bit again. A repeater
      // clicks inside the hook, so the mark is checked before state is touched.
      state |= kMousePressed;
      ZDestroyMark mark(this);
      if (!OnPress(at)) {
        if (mark.destroyed) return 1;
        state &= uint8_t(~kMousePressed);
      }
      if (mark.destroyed) return 1;
      Invalidate();
      return 1;
    }
    case zinput::kLeftUp:
      if (state & kMousePressed) {
        // The bit goes and the button is repainted before OnRelease, whose click may destroy it;
        // nothing touches the button afterwards.
        state &= uint8_t(~kMousePressed);
        RepaintPress();
        OnRelease(at);
      }
      return 1;
    // Enter and Space press the focused button, as desktop toolkits do.
    case zinput::kKeyDown:
      if (r.key != zkey::kEnter && r.key != zkey::kSpace) break;
      state |= kKeyPressed;
      RepaintPress();
      OnKeyPress(at);
      return 1;
    case zinput::kKeyUp:
      if (r.key != zkey::kEnter && r.key != zkey::kSpace) break;
      if (state & kKeyPressed) {
        state &= uint8_t(~kKeyPressed);
        RepaintPress();
      }
      OnKeyRelease(at);
      return 1;
    default:
      break;
  }
  return ZControl::OnEvent(r);
}

int32_t ZButton::OnFrameMouse(ZInputEvent& r) {
  const ZPoint at{r.x, r.y};
  if (r.type == zinput::kKeyDown && r.key == 13) {
    // Here the hook runs before the bit is set, the reverse of OnEvent, so a repeater's click may
    // already have destroyed the button.
    ZDestroyMark mark(this);
    OnKeyPress(at);
    if (mark.destroyed) return 1;
    state |= kKeyPressed;
    RepaintPress();
    return 1;
  }
  if (r.type == zinput::kKeyUp && r.key == 13) {
    state &= uint8_t(~kKeyPressed);
    RepaintPress();
    OnKeyRelease(at);
    return 1;
  }
  return ZControl::OnFrameMouse(r);
}

int32_t ZButton::GetCursorAt(ZPoint, ZCursorImage*&) { return 4; }

void ZButton::UpdatePlacement() {
  ZControl::UpdatePlacement();
  // A press does not survive an ordinary layout pass: the later mouse-up finds kMousePressed
  // cleared and does not click.
  if (!repaintingPress_) state &= uint8_t(~(kMousePressed | kKeyPressed));
}

// --- state files ---------------------------------------------------------------------

bool ZButton::SaveState(ZDataItem& item) {
  bool wrote = ZControl::SaveState(item);
  if (group_ || (state & kSwitchable)) {
    item.SetAttribute(ZHashedKey("switched"), ZVariant(int32_t(IsSwitched() ? 1 : 0)));
    wrote = true;
  }
  return wrote;
}

void ZButton::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  if (group_) {
    if (item.GetAttributeInt(ZHashedKey("switched"), 0) != 0) PressInGroup();
  } else if (state & kSwitchable) {
    if (!item.HasAttribute(ZHashedKey("switched"))) return;
    const bool on = item.GetAttributeInt(ZHashedKey("switched"), 0) != 0;
    if (on != *switchedFlag_) {
      *switchedFlag_ = on;
      MeasureChanged();
      Invalidate();
    }
  }
}

// --- painting ------------------------------------------------------------------------

uint8_t ZButton::GetPaintState() const {
  uint8_t s = ZControl::GetPaintState() & uint8_t(~kPaintPressed);
  // A switched-on button reports the same bit as one held down, so both get the pressed look.
  if (IsSwitched() || (state & (kMousePressed | kKeyPressed))) s |= kPaintPressed;
  return s;
}

ZContentRef ZButton::GetPaintContent(ZDrawer* drawer, ZPoint size) {
  ZLockGuard hold(buttonContentLock_);
  // Second content wins if it fits in both directions, then come alternative, switched and
  // ordinary content. At 100 x 24, second content needing 120 x 20 is passed over. Without a
  // drawer or a width it is not considered.
  if ((state & kSecondAllowed) && drawer && size.x > 0 && secondContent_.Get()) {
    const ZPoint need = ::GetContentSize(secondContent_, *drawer);
    if (need.x <= size.x && need.y <= size.y) return secondContent_;
  }
  if (*alternativeFlag_ && alternativeContent_.Get()) return alternativeContent_;
  if ((state & kSwitchedContentSet) && *switchedFlag_ && switchedContent_.Get()) return switchedContent_;
  return ZContentControl::GetPaintContent(drawer, size);
}

bool ZButton::PaintFrame(ZDrawer& drawer) {
  if (!IsControlType(ZControlType::kNoBackground)) {
    if ((state & kSwitchable) && (options & kColoured)) SetColorize(IsSwitched() ? 0xFF00FF00u : 0xFFFF0000u);
    return ZContentControl::PaintFrame(drawer);
  }
  if (highlightAlpha == 0) return true;
  const uint8_t s = GetPaintState();
  if (pressedHighlight == 255) ownBackground = (s & kPaintPressed) != 0;
  if (forcedBackground >= 0) ownBackground = ((forcedBackground ^ int(ownBackground)) & 1) != 0;
  const bool explicitColour = (backgroundColour >> 24) != 0;
  ZColor colour(backgroundColour);
  if (!explicitColour) drawer.GetStyleColor(colour, backgroundColourIndex < 0 ? 1 : backgroundColourIndex);
  // Adding one keeps the shift by 8 exact at full alpha: 255 becomes 256, and a hovered button
  // without a strong colour gets 256 * 30 >> 8 = 30.
  const int32_t a = colour.A() + 1;
  const bool strong = explicitColour && (options & kStrongColour);
  int32_t g;
  if (s & kPaintPressed) {
    if (pressedHighlight == 0) return true;
    if (!explicitColour && backgroundColourIndex < 0) colour = BrightenBackground(colour);
    g = (a * pressedHighlight) >> 8;
    // With an opaque colour and both highlights at 255, g drops from 255 to (255 * 230 + 230) >> 8
    // = 230, and h below is 230 too. An idle button that is not strong has g = 0, so h is 0 and
    // nothing is drawn.
    if (!strong) g = (g * 230 + 230) >> 8;
  } else if (s & kPaintHovered) {
    g = (a * (strong ? 100 : 30)) >> 8;
  } else if (state & kMarked) {
    g = (a * (strong ? 100 : 10)) >> 8;
  } else {
    g = strong ? colour.A() : 0;
  }
  const int32_t h = ((g + 1) * highlightAlpha) >> 8;
  if (h == 0) return true;
  colour.SetA(uint8_t(h));
  const ZPoint size = EffectiveSize();
  drawer.FillRectangle({0, 0, size.x - 1, size.y - 1}, colour, zmode::kAlphaBlend);
  return true;
}

// --- ZRepeaterButton -----------------------------------------------------------------

ZRepeaterButton::~ZRepeaterButton() { StopRepeating(); }

void ZRepeaterButton::StartRepeating(ZPoint at) {
  ZDestroyMark mark(this);
  // The first click comes at once, not after the first interval, and may destroy the button before
  // the timer is touched.
  Click(at);
  if (mark.destroyed) return;
  interval_ = kInitialMs;
  timer_.owner = this;
  if (armed_) timer_.Stop();
  timer_.Start(interval_);
  armed_ = true;
}

void ZRepeaterButton::StopRepeating() {
  // The armed_ check lets the release hooks, the layout pass, Tick and the destructor all call
  // this, in whatever order.
  if (!armed_) return;
  timer_.Stop();
  armed_ = false;
}

bool ZRepeaterButton::OnPress(ZPoint at) {
  StartRepeating(at);
  return true;
}
void ZRepeaterButton::OnKeyPress(ZPoint at) { StartRepeating(at); }
// No click here, unlike ZButton: StartRepeating has already made it.
void ZRepeaterButton::OnRelease(ZPoint) { StopRepeating(); }
void ZRepeaterButton::OnKeyRelease(ZPoint) { StopRepeating(); }

void ZRepeaterButton::UpdatePlacement() {
  ZButton::UpdatePlacement();
  if (!repaintingPress_) StopRepeating();
}

void ZRepeaterButton::Tick() {
  // A mouse hold lasts only while the parent still names this button as its capture child;
  // otherwise the tick ends the press itself, without a click. A key hold is exempt.
  if ((state & kMousePressed) && !(state & kKeyPressed) && !(Parent() && Parent()->CaptureChild() == this)) {
    StopRepeating();
    state &= uint8_t(~kMousePressed);
    Invalidate();
    return;
  }
  ZDestroyMark mark(this);
  Click(GetMousePosition());
  if (mark.destroyed) return;
  // Each tick shortens the wait to nine tenths, cut to a whole number and never below kMinimalMs;
  // above that floor, 100 is followed by 90, 81 and 72.
  interval_ = std::max(kMinimalMs, static_cast<int32_t>(interval_ * 0.9));
  timer_.Start(interval_);
}
