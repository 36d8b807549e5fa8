/*
 * Binds one or two parameter values to a control and turns mouse, wheel and key input into changes
 * of them. An edit goes to the value first; Actualise then fires the first binding's event and
 * rebuilds the shown text, and ExecuteOnChange tells the listeners. ZValueControl holds the
 * bindings, text, painting, saved state and popup ownership, and ZParamControl maps input events
 * onto those operations. The tap time and the owner of the open popup are shared by all controls,
 * so a press or a popup on one control affects the others.
 */
#include "gui/controls/value_control.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "data/data_item.h"
#include "param/param_state.h"
#include "gui/factory/element_registry.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"

namespace {

// The program's one tap time.
int64_t g_tapTimeMs = 0;
// Tells a pending tap from none, since the stored time alone cannot; the release that uses the tap
// clears it.
bool g_tapStored = false;
// The control whose popup is the program's open one.
ZValueControl* g_popupOwner = nullptr;

ZContentRef EmptyText() {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(), 24);
  return r;
}

// Null when the control has no window or no style yet, so callers check the result before asking
// for metrics or colours.
ZStyleWindowPainter* PainterOf(ZControl* c) {
  if (!c->Window() || !c->Style()) return nullptr;
  return c->Style()->GetWindowPainter(c->Window());
}

// Only these three keys count: Ctrl+Shift fails, while other bits in the mask do not matter.
bool CtrlOnly(uint8_t modifiers) { return (modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) == zinput::kCtrl; }

}  // namespace

// Under the default floating-point rounding mode 2.5 gives 2 and 3.5 gives 4. The comparisons are
// negated so that NaN fails the first one and gives INT32_MIN, and values out of range saturate
// before the cast, which would be undefined for them.
int32_t RoundHalfEven(double v) {
  const double r = std::nearbyint(v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// The result is always above zero, because DragMove divides by it.
double ControlScaleFactor(ZControl* control) {
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (!ws || !control->Window()) return 1.0;
  const double s = ws->GetScale(control->Window());
  return s > 0 ? s : 1.0;
}

// DragMove relies on the result: true means the next movement is measured from the same anchor
// again.
bool WarpCursorBack(ZControl* control, ZPoint anchor, const ZInputEvent& event) {
  auto* ws = g_nativeWindowSystemSlot.Get();
  if (event.contact > 0 || g_guiSettings.tabletMode || !ws || !ws->HasNativeWindow(control->Window())) return false;
  bool warped = false;
  control->SetMousePosition(anchor, {event.x, event.y}, false, &warped);
  return warped;
}

// --- ZValueControl ------------------------------------------------------------------

ZValueControl::ZValueControl(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue,
                             ZParamValue* second, bool ownsSecond)
    : ZContentControl(parent, id, EmptyText()) {
  // Both values are bound before the text is built, so a range shows its two ends from the start.
  Bind(false, value, ownsValue);
  Bind(true, second, ownsSecond);
  if (value) {
    InvalidateRect(placement.visibleRect);
    UpdateValueText();
  }
}

ZValueControl::~ZValueControl() {
  DeleteOwned(false);
  DeleteOwned(true);
  ClosePopup();
}

// The binding goes for a borrowed value too; only the handle's owned flag decides whether the
// value is deleted with it.
void ZValueControl::DeleteOwned(bool second) {
  // The binding's handle deletes an owned value with it.
  bindings_[second ? 1 : 0].reset();
  options &= uint8_t(~(second ? kOwnsSecond : kOwnsValue));
}

// Keeps the owner bit in options equal to the handle's owned flag. Binding the value already held
// must not pass through DeleteOwned, which would delete an owned value that is about to be used
// again.
void ZValueControl::Bind(bool second, ZParamValue* value, bool owns) {
  std::unique_ptr<ZOwnerHook>& b = bindings_[second ? 1 : 0];
  const uint8_t bit = second ? kOwnsSecond : kOwnsValue;
  if (b && b->handle.AsObject() == value) {
    // The same value: only who owns it changes.
    b->handle.owned = owns && value;
  } else {
    DeleteOwned(second);
    // DeleteOwned has already cleared the owner bit, so a null value leaves this end plainly
    // unbound.
    if (!value) return;
    b = std::make_unique<ZOwnerHook>(ZContentRef(), nullptr, false, false);
    ZPropertyHandle h = ZPropertyHandle::Object(value, owns);
    b->handle.TakeOver(h);
    // Only the first binding gets the control's handlers, which is why Actualise fires that one
    // even when the second value changed.
    if (!second) AttachEventHandlers(this, b.get());
  }
  if (owns && value)
    options |= bit;
  else
    options &= uint8_t(~bit);
}

void ZValueControl::SetValue(ZParamValue* value, bool owns) {
  Bind(false, value, owns);
  Actualise();
}

void ZValueControl::UpdateValueAndNotify(bool recompute, bool fireChange, bool wake) {
  (void)wake;
  // The refresh comes first, so listeners of the change event already find the new text.
  if (recompute) Actualise();
  if (fireChange) ExecuteOnChange(this);
}

ZContentRef ZValueControl::GetLabelContent() { return EmptyText(); }

// A twin with no content or an empty text does not count, and the label is used instead.
ZString ZValueControl::GetDisplayName() {
  if (auto* t = dynamic_cast<ZContentControl*>(twin)) {
    ZContentRef shown = t->GetPaintContent(nullptr, {0, 0});
    if (shown.Get()) {
      ZString text = shown.GetText();
      if (!text.IsEmpty()) return text;
    }
  }
  ZContentRef label = GetLabelContent();
  return label.Get() ? label.GetText() : ZString();
}

// With no first value there is no binding event to cause the repaint, so the control invalidates
// itself. The text is rebuilt in both cases.
void ZValueControl::Actualise() {
  if (ZOwnerHook* b = Binding(false)) {
    ZEventArgs24 args{nullptr, b, 0};
    b->event.ExecuteImmediately(&args);
  } else {
    Invalidate();
  }
  UpdateValueText();
}

// Works on a local content and puts it in place at the end. Layout and painting call this too, so
// the swap of a range's ends, with its change event, can happen during either of them.
void ZValueControl::UpdateValueText() {
  if (!Value()) {
    // Built before the lock is taken, so the lock covers only the assignment.
    ZContentRef empty = EmptyText();
    ZLockGuard hold(ContentLock());
    *GetContentRef() = empty;
    return;
  }
  ZContentRef next;
  if (SecondValue()) {
    if ((options & kUnordered) == 0 && Value()->GetPosition() > SecondValue()->GetPosition()) {
      // Both positions are read before either is written, or the first SetPosition would lose one.
      // Ends at 0.7 and 0.3 become 0.3 and 0.7.
      const double low = SecondValue()->GetPosition(), high = Value()->GetPosition();
      Value()->SetPosition(low);
      SecondValue()->SetPosition(high);
      ExecuteOnChange(this);
    }
    ZString text = Value()->GetDisplayText();
    text.Append(ZString(" .. "));
    text.Append(SecondValue()->GetDisplayText());
    {
      // A range starts from the current content and replaces only its text, so the rest of the
      // content is kept. The lock covers just the copying of the reference.
      ZLockGuard hold(ContentLock());
      next = *GetContentRef();
    }
    next.MakeWritable().SetText(text);
  } else {
    next = Value()->GetContent();
  }
  // The styling below goes into the local content, so a reader holding the lock does not meet a
  // half-styled one.
  ZContent& c = next.MakeWritable();
  if (moreFlags & kStyleTextLook) {
    ZStyleWindowPainter* painter = PainterOf(this);
    // The style's metric wins when an index is set and a painter exists; otherwise contentAlpha
    // applies. The clamp keeps the narrowing to one byte from wrapping.
    const int32_t alpha = styleAlphaIndex >= 0 && painter ? painter->GetMetric(styleAlphaIndex) : contentAlpha;
    c.textAlpha = c.iconAlpha = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
    if (colourBlendIndex >= 0 && painter) {
      ZColor a, b;
      painter->GetColor(a, 1, this, IsEnabledInTree() ? 1 : 0);
      painter->GetValueButtonColor(b, this, GetPaintState());
      const int32_t m = painter->GetMetric(colourBlendIndex);
      // The blend weight joins the button colour's alpha with the style's metric: alpha 255 and
      // metric 128 give 256 * 128 / 256 = 128. Red 200 blended towards 100 is then (200 * 127 +
      // 100 * 128) / 256 = 149.
      const int32_t k = std::clamp((b.A() + 1) * m / 256, 0, 255);
      // The weights add up to 255 but the division is by 256, so a full blend through the formula
      // would turn 255 into 254. Full weight therefore copies the colour, and zero weight leaves
      // it untouched.
      if (k == 255) {
        a.SetR(b.R()), a.SetG(b.G()), a.SetB(b.B());
      } else if (k != 0) {
        a.SetR(uint8_t((a.R() * (255 - k) + b.R() * k) / 256));
        a.SetG(uint8_t((a.G() * (255 - k) + b.G() * k) / 256));
        a.SetB(uint8_t((a.B() * (255 - k) + b.B() * k) / 256));
      }
      c.textColourIndex = -1;
      c.textColour = a.value;
    }
  }
  c.textAlignment = 25;
  // Other threads may set the content at any time: the swap is under its lock.
  ZLockGuard hold(ContentLock());
  *GetContentRef() = next;
}

// The change event fires for any non-zero step count, even when StepBy reports no change, for
// example at the end of the range; only the refresh depends on the result.
void ZValueControl::StepValue(int32_t steps, bool second) {
  ZParamValue* v = ValueOf(second);
  if (steps == 0 || !v) return;
  if (v->StepBy(steps, 0)) Actualise();
  ExecuteOnChange(this);
}

// As in StepValue, the change event fires even when the value was already at this position.
void ZValueControl::SetPosition(double position, bool second) {
  ZParamValue* v = ValueOf(second);
  if (!v) return;
  if (!(position >= 0)) position = 0;  // NaN too
  if (position > 1) position = 1;
  if (v->SetPosition(position)) Actualise();
  ExecuteOnChange(this);
}

// The press and the release may come from different controls, and the value of the releasing one
// is set. A press at 1000 ms and a release at 1500 ms apply a period of 0.5 seconds.
void ZValueControl::TapTime(bool press, bool second) {
  ZParamValue* v = ValueOf(second);
  if (!v) return;
  if (press) {
    g_tapTimeMs = ZNowMs();
    g_tapStored = true;
    return;
  }
  // A release with no stored press does nothing, and each press serves one release at most.
  if (!g_tapStored) return;
  const double seconds = static_cast<double>(ZNowMs() - g_tapTimeMs) * 0.001;
  g_tapStored = false;
  if (v->SetFromPeriod(seconds)) Actualise();
  ExecuteOnChange(this);
}

bool ZValueControl::ResetToDefaults() {
  bool changed = false;
  if (Value()) changed |= Value()->ResetToDefault();
  if (SecondValue()) changed |= SecondValue()->ResetToDefault();
  // Here the change event comes before the refresh, and it fires even when both values already had
  // their defaults.
  ExecuteOnChange(this);
  if (changed) Actualise();
  return changed;
}

bool ZValueControl::ResetOrShowMenu(const ZInputEvent* event) {
  if (Value() && event) {
    const bool ctrlOnly = CtrlOnly(event->modifiers);
    // With rightClickDefault on, a plain right click resets and Ctrl alone leads to the menu; with
    // it off the two are exchanged. The menu branch returns true even when kParameterMenu is off
    // and nothing opens.
    if (g_guiSettings.rightClickDefault != ctrlOnly) return ResetToDefaults();
    if (moreFlags & kParameterMenu) ShowParameterMenu();
    return true;
  }
  return ResetToDefaults();
}

// With 5 steps, position 0.5 gives 0.5 * 4 = 2. Fewer than two steps leave nothing to tell apart,
// so the result is 0.
int32_t ZValueControl::CurrentStep(ZParamValue& value) {
  const int32_t c = value.GetStepCount();
  if (c < 2) return 0;
  return RoundHalfEven(value.GetPosition() * (c - 1));
}

void ZValueControl::CycleStep(int32_t delta) {
  if (!Value() || SecondValue() || !Value()->IsEnumerated()) return;
  const int32_t c = Value()->GetStepCount();
  if (c <= 0) return;
  const int64_t k = CurrentStep(*Value());
  // Wraps in both directions: with 3 steps, step 2 plus 1 gives 303 % 3 = 0, and step 0 minus 1
  // gives 299 % 3 = 2. The second remainder keeps the result from going negative for large
  // backward moves, and 64 bits prevent overflow.
  const int64_t next = ((k + delta + 100 * int64_t(c)) % c + c) % c;
  Value()->SetStep(static_cast<int32_t>(next));
  ExecuteOnChange(this);
  // The index -1 makes OnStepPicked refresh the layout only, without setting the step or firing
  // the change event a second time.
  ZEventArgs24 none{nullptr, this, -1};
  OnStepPicked(&none);
}

// A new step can change the size of the text, so a laid-out control is placed again and not just
// repainted. Before the first layout the refresh is enough.
void ZValueControl::OnStepPicked(ZEventArgs24* args) {
  if (Value() && args && args->value >= 0) {
    Value()->SetStep(static_cast<int32_t>(args->value));
    ExecuteOnChange(this);
  }
  if (!Window() || !Window()->placement.laidOut) {
    Actualise();
    return;
  }
  if (IsWindow()) {
    RelayoutWindow();
  } else if (IsVisible()) {
    Actualise();
    UpdatePlacementTree();
  }
}

void ZValueControl::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  ReadContent(*GetContentRef(), node);
  for (bool second : {false, true}) {
    const ZString name(second ? "maxvalue" : "value");
    // A missing sub-item leaves the present binding as it is.
    if (!node.HasSubItem(name)) continue;
    ZDataItem* sub = node.FindSubItem(name);
    // The control owns what it creates here. If no value could be created, the old one is still
    // dropped and this end stays unbound.
    std::unique_ptr<ZParamValue> made = EnsureElementRegistry().CreateValue(*sub);
    DeleteOwned(second);
    Bind(second, made.release(), true);
  }
  Actualise();
}

void ZValueControl::GetContentSize(int32_t& width, int32_t& height) {
  // The text must be current before the base measures it, or the size would belong to the old
  // value.
  UpdateValueText();
  ZContentControl::GetContentSize(width, height);
}

void ZValueControl::UpdatePlacement() {
  ZContentControl::UpdatePlacement();
  Actualise();
}

// The bar spans from the default position to the displayed one and is filled before the base
// paints, so the text lies on top. With left 10, right 110, default 0.5 and position 0.8 it covers
// x from 60 to 90.
void ZValueControl::PaintContent(ZDrawer& drawer) {
  UpdateValueText();
  if (Value() && valueBar != 0) {
    const ZRect& v = placement.visibleRect;
    ZRect bar = v;
    if (options & kHorizontal) {
      auto at = [&](double p) { return std::clamp(v.left + RoundHalfEven(p * (v.right - v.left)), v.left, v.right); };
      const int32_t x1 = at(Value()->GetDefaultPosition()), x2 = at(Value()->GetDisplayPosition());
      bar.left = std::min(x1, x2);
      bar.right = std::max(x1, x2);
    } else {
      // Measured up from the bottom edge, because y grows downwards while a larger position
      // belongs higher.
      auto at = [&](double p) {
        return std::clamp(v.bottom - RoundHalfEven(p * (v.bottom - v.top)), v.top, v.bottom);
      };
      const int32_t y1 = at(Value()->GetDefaultPosition()), y2 = at(Value()->GetDisplayPosition());
      bar.top = std::min(y1, y2);
      bar.bottom = std::max(y1, y2);
    }
    ZColor colour;
    if (ZStyleWindowPainter* painter = PainterOf(this)) painter->GetValueButtonColor(colour, this, GetPaintState());
    drawer.FillRectangle(bar, colour, zmode::kAlphaBlend);
  }
  ZContentControl::PaintContent(drawer);
}

// Reports true whenever a value is bound, even if the base had nothing to save and the value wrote
// nothing.
bool ZValueControl::SaveState(ZDataItem& item) {
  const bool base = ZContentControl::SaveState(item);
  for (bool second : {false, true}) {
    ZParamValue* v = ValueOf(second);
    if (!v) continue;
    ZDataItem* sub = item.GetOrAddSubItem(ZString(second ? "MaxValue" : "Value"));
    ZDataItemParamAttributes attributes(*sub);
    v->SerializeState(kParamStore, attributes);
    // A value that wrote nothing leaves no empty sub-item behind.
    if (sub->Attributes().Count() == 0 && sub->SubItemCount() == 0) item.DeleteSubItem(sub);
  }
  return Value() || SecondValue() ? true : base;
}

void ZValueControl::LoadState(ZDataItem& item) {
  ZContentControl::LoadState(item);
  static const ZHashedKey kSelected("selected");
  if (item.HasAttribute(kSelected)) {
    // GetCachedAttribute takes no key and so depends on the HasAttribute call just before it. A
    // stored step index sets the first value only; the second keeps its state.
    if (Value()) Value()->SetStep(item.GetCachedAttribute().AsInt());
  } else {
    if (Value()) {
      ZDataItem* sub = item.FindSubItem(ZString("Value"));
      // Without a "Value" sub-item the first value reads its attributes from the item itself.
      ZDataItemParamAttributes attributes(sub ? *sub : item);
      Value()->SerializeState(0, attributes);
    }
    if (SecondValue()) {
      // A missing "MaxValue" is added empty, so the second value never reads the item's own
      // attributes, which may belong to the first.
      ZDataItem* sub = item.GetOrAddSubItem(ZString("MaxValue"));
      ZDataItemParamAttributes attributes(*sub);
      SecondValue()->SerializeState(0, attributes);
    }
  }
  Actualise();
  ZEventArgs24 args{nullptr, this, 0};
  stateEvent.ExecuteImmediately(&args);
}

void ZValueControl::ResetSavedState() {
  // Goes down only through direct children that are value controls, have an id and take part in
  // state saving. Each of them fires its own stateEvent before this control does.
  for (ZControl* child : Children())
    if (auto* v = dynamic_cast<ZValueControl*>(child); v && !child->Id().IsEmpty() && child->enableSaveState)
      v->ResetSavedState();
  if (Value()) Value()->ResetToDefault();
  if (SecondValue()) SecondValue()->ResetToDefault();
  Actualise();
  ZEventArgs24 args{nullptr, this, 0};
  stateEvent.ExecuteImmediately(&args);
}

// Everything open is closed before the new popup is stored, since ClosePopup would otherwise
// destroy the new one or the old pointer would be lost. The destroy event clears the pointer if
// the popup goes away by other means.
void ZValueControl::AdoptPopup(ZControl* popup) {
  ZDialogRows::ReplaceContextMenu(nullptr);
  if (g_popupOwner) g_popupOwner->ClosePopup();
  ClosePopup();
  openPopup_ = popup;
  g_popupOwner = this;
  popup->destroyEvent.Connect(this, &ZValueControl::OnPopupDestroyed);
}

// The menu is not kept in openPopup_, so ClosePopup does not touch it.
void ZValueControl::AdoptMenu(ZContextMenu* menu) {
  if (g_popupOwner) g_popupOwner->ClosePopup();
  ZDialogRows::ReplaceContextMenu(menu);
}

void ZValueControl::ClosePopup() {
  // Done before the early return, so a control being destroyed is never left as the program's
  // popup owner.
  if (g_popupOwner == this) g_popupOwner = nullptr;
  if (!openPopup_) return;
  ZControl* popup = openPopup_;
  // Cleared first: the destroy event below finds nothing left to forget.
  openPopup_ = nullptr;
  popup->CloseIfOpen();
  ZControl::Destroy(popup);
}

void ZValueControl::OnPopupDestroyed(ZEventArgs24* args) {
  // Ignores a popup that is no longer the current one, including one that ClosePopup is just
  // destroying.
  if (!args || args->sender != openPopup_) return;
  openPopup_ = nullptr;
  if (g_popupOwner == this) g_popupOwner = nullptr;
}

// --- ZParamControl ------------------------------------------------------------------

namespace {
constexpr uint8_t kModifierKeys = zinput::kCtrl | zinput::kAlt | zinput::kShift;

// Units per step: 1000 over the step count when that is 1 to 1000, else 1.
int32_t DefaultUnits(ZParamValue* v) {
  // 4 steps give 250 units each and 1000 steps give 1. At scale 1 a drag yields 4 units per pixel,
  // so 250 units take about 63 pixels.
  if (!v) return 1;
  const int32_t c = v->GetStepCount();
  return c >= 1 && c <= 1000 ? 1000 / c : 1;
}

void AddHelpLine(ZDataItem& node, const char* line) {
  node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(line));
}
}  // namespace

// The units per step come from the value given here; a later SetValue does not work them out
// again.
ZParamControl::ZParamControl(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue,
                             ZParamValue* second, bool ownsSecond)
    : ZValueControl(parent, id, value, ownsValue, second, ownsSecond), unitsPerStep_(DefaultUnits(value)) {
  options |= kHorizontal;
}

// Zero or less turns the explicit step off, and DragMove then uses unitsPerStep_, taken as at
// least 1. The remainder was counted against the old step and would be wrong for the new one.
void ZParamControl::SetDragStep(int32_t units) {
  unitsPerStep_ = units;
  explicitStep_ = units;
  remainder_ = 0;
}

void ZParamControl::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  static const char* const kLines[] = {
      "<control>Click and drag using the left mouse button</control> to change the value.",
      "<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
      "to select the default value.",
      "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
      "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the value more "
      "precisely.",
      "<control>Home key</control> configures the minimal possible value, conversely <control>end key</control> "
      "setups the maximal one.",
      "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
      "dragging.",
      "<control>Shift + left mouse button</control> or <control>double-click using left mouse button</control> lets "
      "you edit the value as text. You can use the virtual keyboard or type on your computer keyboard. In some cases "
      "this shows a menu with all possible values instead.",
      "<control>Alt + press then release</control> measures the time between the press and the release and applies "
      "it as time/frequency tap. Usable only for certain values of course.",
  };
  for (const char* line : kLines) AddHelpLine(node, line);
}

// Remembers the value's position so that Escape or Backspace can restore it, and drops the
// remainder so that the last drag does not leak into this one.
void ZParamControl::StartDrag(ZPoint at, bool setPress) {
  editFlags |= kDragging;
  if (setPress) pressPoint_ = at;
  anchor_ = at;
  remainder_ = 0;
  if (Value()) startPosition_ = Value()->GetPosition();
}

void ZParamControl::EditAsText() {
  ZParamValue* v = Value();
  // With the default units the picker needs at most 500 steps: 1000 / 500 = 2 passes, while 501
  // steps give 1 and open the text entry.
  if ((options & kStepPickerForText) && unitsPerStep_ >= 2 && v && !SecondValue() && v->IsEnumerated())
    ShowStepPicker();
  else
    ShowValueEntry(false);
}

void ZParamControl::ApplyTap(bool second) { TapTime(false, second); }

// Turns travel since the anchor into units, units into whole steps, and carries the rest to the
// next move so that slow drags add up.
void ZParamControl::DragMove(const ZInputEvent& event) {
  const ZPoint p{event.x - placement.origin.x, event.y - placement.origin.y};
  // The direction comes from kHorizontalDrag in editFlags, not from kHorizontal in options. Upward
  // travel counts as positive.
  const int32_t d = (editFlags & kHorizontalDrag) ? p.x - anchor_.x : anchor_.y - p.y;
  // Dividing by the scale makes a drag feel alike on every display: 10 pixels at scale 2 give 20
  // units.
  const int32_t u = RoundHalfEven(4.0 * d / ControlScaleFactor(this));
  const bool ctrl = (event.modifiers & zinput::kCtrl) != 0;
  int64_t steps;
  if (explicitStep_ > 0) {
    // Ctrl makes each step cost four times the travel. With an explicit step of 3, one pixel gives
    // 4 units: one step and a remainder of 1; downwards it is minus one step and a remainder of
    // -1.
    const int64_t e = ctrl ? int64_t(explicitStep_) * 4 : explicitStep_;
    const int64_t t = int64_t(u) + remainder_;
    steps = t / e;
    remainder_ = static_cast<int32_t>(t % e);
  } else {
    const int64_t w = std::max(unitsPerStep_, 1);
    const int64_t t = int64_t(u) + remainder_;
    steps = t / w;
    remainder_ = static_cast<int32_t>(t % w);
    // Values without coarse steps move faster unless Ctrl or the middle button asks for precision:
    // 20 units become 80 steps, or 40 with kCoarseHalf, against 20 in the precise case.
    if (!ctrl && w < 2 && !middlePressed) steps *= (editFlags & kCoarseHalf) ? 2 : 4;
  }
  if (p.x != anchor_.x || p.y != anchor_.y) {
    // If the cursor could not be put back, the anchor follows it; otherwise the same travel would
    // count again on the next move.
    if (!WarpCursorBack(this, anchor_, event)) anchor_ = p;
  }
  if (steps != 0 && Value()) {
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(steps, INT32_MIN, INT32_MAX));
    if (Value()->StepBy(n, 0)) Actualise();
    ExecuteOnChange(this);
  }
}

int32_t ZParamControl::OnEvent(ZInputEvent& r) {
  const ZPoint p{r.x - placement.origin.x, r.y - placement.origin.y};
  const uint8_t m = r.modifiers;
  const bool ctrl = (m & zinput::kCtrl) != 0, alt = (m & zinput::kAlt) != 0, shift = (m & zinput::kShift) != 0;
  switch (r.type) {
    case zinput::kLeftDown: {
      // Picking, cycling and text entry only get ready on the press and act on the release, so
      // here the press just avoids starting a drag.
      const bool wasPickOrCycle = (editFlags & (kClickPicks | kClickCycles)) != 0;
      EndDrag();
      if (alt) {
        if (Value()) TapTime(true, false);
        return 1;
      }
      if (wasPickOrCycle) return 1;
      if ((options & kTextEditing) && (shift || HitsValueText(p))) return 1;
      StartDrag(p, true);
      return 1;
    }
    case zinput::kLeftDoubleClick:
      EndDrag();
      if (alt) {
        if (Value()) TapTime(true, false);
        return 1;
      }
      // Picking still waits for the release. With text editing on, the entry opens at this press;
      // without it, the second press drags like a first one.
      if (editFlags & kClickPicks) return 1;
      if (options & kTextEditing) {
        EditAsText();
        return 1;
      }
      StartDrag(p, false);
      return 1;
    case zinput::kMiddleDown:
      StartDrag(p, false);
      return 1;
    case zinput::kMouseMove:
      if (!IsDragging()) return ZValueControl::OnEvent(r);
      DragMove(r);
      return 1;
    case zinput::kLeftUp:
      if (!leftPressed) return 1;
      // Checked first, so a release that ends a drag does not also tap, cycle or open an entry. A
      // drag begun without Alt ends as a drag even if Alt is down by now.
      if (IsDragging()) {
        EndDrag();
      } else if (alt) {
        TapTime(false, false);
      } else if ((editFlags & kClickCycles) && !ctrl) {
        CycleStep(1);
      } else if (editFlags & kClickPicks) {
        if (Value() && !SecondValue() && Value()->IsEnumerated()) ShowStepPicker();
      } else if ((options & kTextEditing) && (shift || HitsValueText(p))) {
        EditAsText();
      }
      return 1;
    case zinput::kMiddleUp:
      EndDrag();
      return 1;
    case zinput::kRightDown:
    case zinput::kRightDoubleClick:
      EndDrag();
      if (ctrl) {
        // Ctrl with the right button steps backwards, the counterpart of the left click that
        // cycles forwards.
        if (!alt && !shift && (editFlags & kClickCycles)) {
          CycleStep(-1);
          return 1;
        }
        return ZValueControl::OnEvent(r);
      }
      if (alt && !shift) {
        // The right button taps the second value, as the left one taps the first; without a second
        // value nothing is stored.
        if (SecondValue()) TapTime(true, true);
        return 1;
      }
      return ZValueControl::OnEvent(r);
    case zinput::kRightUp:
      if (alt) {
        if (SecondValue()) ApplyTap(true);
        return 1;
      }
      // Alt is out already, so the rule's Ctrl-only is Ctrl without Shift.
      ResetOrShowMenu(&r);
      return 1;
    case zinput::kMouseWheel: {
      if (m & kModifierKeys) return ZValueControl::OnEvent(r);
      const int32_t delta = r.wheelDelta;
      // Deltas below 120 still count as one notch, so fine-grained wheels are not ignored. A delta
      // of 240 gives 2 notches and 8 steps; 30 gives 1 notch and 4 steps.
      const int32_t n = (delta >= 120 || delta <= -120) ? delta / 120 : (delta > 0) - (delta < 0);
      if (n != 0 && Value()) {
        if (Value()->StepBy(4 * n, 0)) Actualise();
        ExecuteOnChange(this);
      }
      return 1;
    }
    case zinput::kKeyDown:
      switch (r.key) {
        case zkey::kBackspace:
        case zkey::kEscape:
          if (!IsDragging()) return ZValueControl::OnEvent(r);
          // The drag itself goes on: the flag stays set, and further movement starts from the
          // restored position.
          if (Value()) Value()->SetPosition(startPosition_);
          ExecuteOnChange(this);
          Actualise();
          return 1;
        case zkey::kEnd: SetPosition(1, false); return 1;
        case zkey::kHome: SetPosition(0, false); return 1;
        case zkey::kLeft:
        // Arrow keys move ten steps, or a single one with Ctrl.
        case zkey::kDown: StepValue(ctrl ? -1 : -10, false); return 1;
        case zkey::kUp:
        case zkey::kRight: StepValue(ctrl ? 1 : 10, false); return 1;
        default: return ZValueControl::OnEvent(r);
      }
    case zinput::kKeyUp:
      // The press of these keys was used above, so the release is kept from the base as well. The
      // test relies on the codes of End, Home and the arrows lying between kEnd and kDown.
      if (r.key >= zkey::kEnd && r.key <= zkey::kDown) return 1;
      if ((r.key == zkey::kBackspace || r.key == zkey::kEscape) && IsDragging()) return 1;
      return ZValueControl::OnEvent(r);
    case zinput::kMouseLeave:
    case zinput::kFocusOut:
      // The button's release may go elsewhere from now on, and a drag left open would resume on
      // the next mouse move. The value stays where the drag brought it.
      EndDrag();
      return ZValueControl::OnEvent(r);
    default:
      return ZValueControl::OnEvent(r);
  }
}

// Follows the order in which a left click is decided: pick or cycle, then text, then drag.
int32_t ZParamControl::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  (void)custom;
  if (editFlags & (kClickPicks | kClickCycles)) return 4;
  if (options & kTextEditing) {
    auto* ws = g_nativeWindowSystemSlot.Get();
    // No input event is at hand here, so the Shift state comes from the window system.
    if (ws && ws->HasNativeWindow(Window()) && (ws->GetKeyModifiers() & zinput::kShift)) return 4;
    if (HitsValueText(point)) return 4;
  }
  if (IsDragging()) return 13;
  return (options & kHorizontal) ? 12 : 11;
}
