/*
 * Turns mouse, wheel and key input into changes of the parameter values bound to sliders, knobs,
 * value buttons and switchers, and supplies their help texts and cursors. The tracker carries
 * state between events: a press sets a drag flag, moves act on that flag and the release clears
 * it. The switcher moves in discrete options, and its arrow buttons, keys and wheel all end in the
 * same step method. Value boxes and the mapping from a point to a position come from the style's
 * window painter, which exists only once a control has a window and a style. The creators at the
 * end build controls without a value, so the handlers test for one before using it.
 */
#include "gui/controls/value_controls.h"

#include <algorithm>
#include <memory>

#include "data/data_item.h"
#include "gui/controls/button.h"
#include "gui/controls/selector.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/native_window.h"
#include "gui/window/style.h"

namespace {

// The modifiers byte of an event also holds the mouse-button bits, so an exact comparison such as
// "Alt and nothing else" has to mask with this first.
constexpr uint8_t kModifierKeys = zinput::kCtrl | zinput::kAlt | zinput::kShift;

// Null while the control has no window or no style. Each caller checks for that and falls back: no
// value box is hit, the position is 0, and the content size stays as it was passed in.
ZStyleWindowPainter* PainterOf(ZControl* c) {
  if (!c->Window() || !c->Style()) return nullptr;
  return c->Style()->GetWindowPainter(c->Window());
}

void AddHelpLine(ZDataItem& node, const char* line) {
  node.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(line));
}

// Callers run the base GetHelpText first, so these two attributes are the last ones written.
void SetHelpNames(ZDataItem& node, const char* description, const char* name) {
  node.SetAttribute(ZHashedKey("control"), ZVariant(ZString(description)));
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString(name)));
}

// All four edges count as inside, so even the rectangle {0, 0, 0, 0} contains the point (0, 0).
// This is why InBox needs its separate IsEmpty test.
bool Within(ZPoint p, const ZRect& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// n notches of 120; a smaller turn counts as one in its direction.
int32_t WheelNotches(int32_t delta) {
  // The division truncates toward zero and drops the remainder: 300 gives 2 and -300 gives -2.
  if (delta >= 120 || delta <= -120) return delta / 120;
  // The difference of the two comparisons is the sign: 40 gives 1, -40 gives -1 and 0 gives 0,
  // which both callers skip.
  return (delta > 0) - (delta < 0);
}

}  // namespace

// --- ZTracker -----------------------------------------------------------------------

ZTracker::ZTracker(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue, ZParamValue* second,
                   bool ownsSecond)
    : ZValueControl(parent, id, value, ownsValue, second, ownsSecond) {
  SetControlType(ZControlType::kTracker);
  flags.pressedLook = true;
  layoutRatio.y = 0;
  styleAlphaIndex = 45;
  colourBlendIndex = 49;
}

// The point is relative to the control's origin, as OnEvent computes it. When the style gives an
// empty rectangle there is no value box, and a single click then opens text entry only with Shift
// held.
bool ZTracker::InBox(ZPoint p) {
  ZStyleWindowPainter* painter = PainterOf(this);
  if (!painter) return false;
  const ZRect box = painter->GetTrackerValueButtonRect(this);
  return !box.IsEmpty() && Within(p, box);
}

void ZTracker::SetFromPoint(ZPoint p, bool second) {
  ZStyleWindowPainter* painter = PainterOf(this);
  // Positions run from 0 to 1, as the Home and End keys show. Without a painter the value goes to
  // 0, the same place Home sends it.
  SetPosition(painter ? painter->GetTrackerValueAt(this, p) : 0.0, second);
}

void ZTracker::FineMove(const ZInputEvent& event, ZPoint p, bool second) {
  // Screen y grows downwards, so moving up gives a positive count. Each pixel is worth 4 steps
  // before scaling: 3 pixels up give 12 steps at a scale factor of 1 and 6 steps at a factor of 2.
  const int32_t u = 4 * (anchor_.y - p.y);
  const int32_t steps = RoundHalfEven(u / ControlScaleFactor(this));
  // Only the refresh depends on the result of StepBy; the change event is sent for every non-zero
  // step count.
  if (ZParamValue* target = ValueOf(second); steps != 0 && target) {
    if (target->StepBy(steps, 0)) Actualise();
    ExecuteOnChange(this);
  }
  // Putting the cursor back on the anchor lets a fine drag go on without running into the screen
  // edge, and the next move is measured from the same spot. If the cursor can't be moved, the
  // anchor follows the pointer instead; otherwise the distance already applied would be counted
  // again on the next move. Sideways movement changes no value but is pulled back too.
  if (p.x != anchor_.x || p.y != anchor_.y) {
    if (!WarpCursorBack(this, anchor_, event)) anchor_ = p;
  }
}

// A press chooses what follows. Alt starts a time tap, Ctrl or the middle button a fine drag, and
// other presses a position drag. With text editing on, Shift or the value box sets no flag at all,
// and the release opens the text entry. The result is 1 for input the tracker consumes; the rest
// goes to ZValueControl.
int32_t ZTracker::OnEvent(ZInputEvent& r) {
  const ZPoint p{r.x - placement.origin.x, r.y - placement.origin.y};
  const uint8_t m = r.modifiers;
  const bool ctrl = (m & zinput::kCtrl) != 0, alt = (m & zinput::kAlt) != 0, shift = (m & zinput::kShift) != 0;
  const bool altAlone = (m & kModifierKeys) == zinput::kAlt;
  // Alt sends keys and fine drags to the second value. With no second value it has no effect here,
  // and the first one is changed.
  const bool toSecond = alt && SecondValue();
  const bool textEditing = (options & kTextEditing) != 0;
  auto leftDown = [&] {
    // This is the position Escape or Backspace puts back during a drag, so it has to be stored
    // before SetFromPoint below moves the value.
    if (Value()) startPosition_ = Value()->GetPosition();
    if (ctrl) {
      dragFlags_ |= kFineDrag;
      anchor_ = p;
      return;
    }
    // Leaving without a drag flag is the signal to the release: it finds no drag running and opens
    // the text entry.
    if (textEditing && (shift || InBox(p))) return;
    dragFlags_ |= kPositionDrag;
    SetFromPoint(p, false);
  };
  auto rightDown = [&] {
    if (textEditing && (shift || InBox(p))) return;
    // A lone value has no second limit to drag, so the right button serves the reset or the menu
    // instead.
    if (!SecondValue()) {
      ResetOrShowMenu(&r);
      return;
    }
    dragFlags_ = kPositionDrag;
    SetFromPoint(p, true);
  };
  switch (r.type) {
    case zinput::kLeftDown:
      // A press begins a new gesture, so a fine drag still marked from an earlier one ends here.
      dragFlags_ &= uint8_t(~kFineDrag);
      if (alt) {
        // The first argument of TapTime is true for the press and false for the release, and the
        // time between the two becomes the value. No drag is started, so moves in between leave
        // the value alone.
        if (Value()) TapTime(true, false);
        return 1;
      }
      leftDown();
      return 1;
    case zinput::kRightDown:
      dragFlags_ &= uint8_t(~kFineDrag);
      if (altAlone) {
        if (SecondValue()) TapTime(true, true);
        return 1;
      }
      rightDown();
      return 1;
    case zinput::kMiddleDown:
      dragFlags_ |= kFineDrag;
      anchor_ = p;
      return 1;
    case zinput::kLeftUp:
      // Without a recorded press the release is consumed but ends no tap and opens no text entry.
      if (!leftPressed) return 1;
      // The position drag is tested first and clears both flags, so a release after a drag can't
      // fall through to the text entry below, even when the pointer ends up over the value box.
      if (dragFlags_ & kPositionDrag) {
        dragFlags_ = 0;
      } else if (dragFlags_ & kFineDrag) {
        if (alt) TapTime(false, false);
        dragFlags_ &= uint8_t(~kFineDrag);
      } else {
        // No flag means the press started no drag. Shift and the value box are tested again at the
        // release point, so a press in the box that is let go outside it, without Shift, opens
        // nothing.
        if (textEditing && (shift || InBox(p)))
          ShowValueEntry(false);
        else if (alt)
          TapTime(false, false);
        dragFlags_ &= uint8_t(~kFineDrag);
      }
      return 1;
    case zinput::kRightUp:
      if (!rightPressed || !SecondValue()) return 1;
      dragFlags_ &= uint8_t(~kFineDrag);
      if (dragFlags_ & kPositionDrag)
        dragFlags_ = 0;
      else if (altAlone)
        TapTime(false, true);
      else if (textEditing && (shift || InBox(p)))
        ShowValueEntry(true);
      return 1;
    case zinput::kMiddleUp:
      dragFlags_ &= uint8_t(~kFineDrag);
      return 1;
    case zinput::kLeftDoubleClick:
      dragFlags_ &= uint8_t(~kFineDrag);
      if (alt) {
        if (Value()) TapTime(true, false);
      } else if (textEditing) {
        ShowValueEntry(false);
      } else {
        // Without text editing a double-click counts as a plain second press. Running the press
        // code again lets a quick second click start a drag instead of being lost.
        leftDown();
      }
      return 1;
    case zinput::kRightDoubleClick:
      dragFlags_ &= uint8_t(~kFineDrag);
      if (altAlone) {
        if (SecondValue()) TapTime(true, true);
      } else if (textEditing) {
        ShowValueEntry(true);
      } else {
        // As for the left button, the second press of a quick pair acts like a first one.
        rightDown();
      }
      return 1;
    case zinput::kMouseMove:
      // A move without a button held: the release happened outside.
      if (dragFlags_ && r.contact <= 0 &&
          (m & (zinput::kLeftButton | zinput::kMiddleButton | zinput::kRightButton)) == 0)
        dragFlags_ = 0;
      if (dragFlags_ & kFineDrag) {
        // The target is worked out anew for each event, so pressing or letting go of Alt in
        // mid-drag switches between the two values.
        FineMove(r, p, toSecond);
        return 1;
      }
      // Here the held button picks the value, left for the first and right for the second. Alt
      // plays no part, unlike in a fine drag.
      if (dragFlags_ & kPositionDrag) {
        if (leftPressed)
          SetFromPoint(p, false);
        else if (rightPressed && SecondValue())
          SetFromPoint(p, true);
        else
          return ZValueControl::OnEvent(r);
        return 1;
      }
      return ZValueControl::OnEvent(r);
    case zinput::kMouseWheel: {
      if (m & kModifierKeys) return ZValueControl::OnEvent(r);
      const int32_t n = WheelNotches(r.wheelDelta);
      if (n != 0 && Value()) {
        // One wheel notch is 4 steps, as much as one pixel of fine drag at a scale factor of 1; a
        // turn of 240 gives 8 steps.
        if (Value()->StepBy(4 * n, 0)) Actualise();
        ExecuteOnChange(this);
      }
      // Consumed even when nothing was changed, so a wheel turn without modifiers does not reach
      // the base class.
      return 1;
    }
    case zinput::kKeyDown:
      switch (r.key) {
        case zkey::kEscape:
        case zkey::kBackspace:
          // Restoring applies only while a drag is running; at other times the key goes on to the
          // base class. The drag flags stay set, so the next move carries the drag on from the
          // restored value.
          if (!dragFlags_) return ZValueControl::OnEvent(r);
          if (ZParamValue* target = ValueOf(toSecond)) target->SetPosition(startPosition_);
          ExecuteOnChange(this);
          Actualise();
          return 1;
        case zkey::kEnd: SetPosition(1, toSecond); return 1;
        case zkey::kHome: SetPosition(0, toSecond); return 1;
        case zkey::kLeft:
        case zkey::kDown: StepValue(ctrl ? -1 : -10, toSecond); return 1;
        case zkey::kUp:
        case zkey::kRight: StepValue(ctrl ? 1 : 10, toSecond); return 1;
        default: return ZValueControl::OnEvent(r);
      }
    case zinput::kKeyUp:
      // This relies on the key codes for Home and the other arrows lying between those of End and
      // Down. The releases are consumed because the presses were.
      if (r.key >= zkey::kEnd && r.key <= zkey::kDown) return 1;
      if ((r.key == zkey::kEscape || r.key == zkey::kBackspace) && (dragFlags_ & kFineDrag)) return 1;
      return ZValueControl::OnEvent(r);
    default:
      return ZValueControl::OnEvent(r);
  }
}

int32_t ZTracker::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  if (options & kTextEditing) {
    // No event is at hand to supply the modifiers, so Shift is read from the window system, and
    // only if that exists and has a native window for this control.
    auto* ws = g_nativeWindowSystemSlot.Get();
    if (ws && ws->HasNativeWindow(Window()) && (ws->GetKeyModifiers() & zinput::kShift)) return 4;
    if (InBox(point)) return 4;
  }
  // The text-entry test above comes first, so its cursor wins over the drag cursors even while a
  // drag is running.
  if (dragFlags_ & kFineDrag) return 13;
  if (dragFlags_ & kPositionDrag) return 0;
  return ZValueControl::GetCursorAt(point, custom);
}

void ZTracker::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  SetHelpNames(node,
               "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way "
               "it is quicker to set the value roughly, but fine tuning is needed to get higher accuracy.",
               SecondValue() ? "Interval tracker" : "Tracker");
  const bool text = (options & kTextEditing) != 0;
  // With a second value the mouse buttons mean different things, so the interval tracker gets its
  // own set of lines and returns early. In both sets the text-entry lines depend on the same
  // option OnEvent tests; a change in the input handling has to be carried over here by hand.
  if (SecondValue()) {
    AddHelpLine(node, "<control>Click and drag using the left mouse button</control> to change the bottom limit.");
    if (text)
      AddHelpLine(node,
                  "<control>Shift + left mouse button or double-click</control> lets you edit the bottom value as "
                  "text. You can use the virtual keyboard or type on your computer keyboard.");
    AddHelpLine(node, "<control>Click and drag using the right mouse button</control> to change the top limit.");
    if (text)
      AddHelpLine(node,
                  "<control>Shift + right mouse button or double-click</control> lets you edit the top value as text. "
                  "You can use the virtual keyboard or type on your computer keyboard.");
    AddHelpLine(node,
                "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using "
                "<control>middle mouse button</control> or using <control>left mouse button while holding "
                "Ctrl</control> modifies the bottom limit more precisely.");
    AddHelpLine(node,
                "<control>Esc or Backspace keys</control> restore the original value when either one is pressed "
                "during dragging.");
    AddHelpLine(node,
                "<control>Home key</control> configures the minimal possible value, conversely <control>End "
                "key</control> sets the maximal one to the bottom limit. Hold <control>Alt key</control> to apply "
                "remarked tasks to the top limit.");
    AddHelpLine(node,
                "<control>Alt + press then release</control> measures the time between the press and the release "
                "and applies it as time/frequency tap. Usable only for certain values of course.");
    return;
  }
  AddHelpLine(node, "<control>Click and drag using the left mouse button</control> to change the value.");
  AddHelpLine(node,
              "<control>Right mouse button</control> shows a menu with additional options. Hold "
              "<control>ctrl/cmd</control> to select the default value.");
  AddHelpLine(node,
              "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle "
              "mouse button</control> or using <control>left mouse button while holding Ctrl</control> modifies the "
              "value more precisely.");
  AddHelpLine(node,
              "<control>Home key</control> configures the minimal possible value, conversely <control>end "
              "key</control> setups the maximal one.");
  AddHelpLine(node,
              "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
              "dragging.");
  if (text)
    AddHelpLine(node,
                "<control>Shift + left mouse button or double-click</control> lets you edit the value as text. You can "
                "use the virtual keyboard or type on your computer keyboard.");
  AddHelpLine(node,
              "<control>Alt + press then release</control> measures the time between the press and the release and "
              "applies it as a time/frequency tap. Usable only for certain values of course.");
}

// --- ZKnob --------------------------------------------------------------------------

ZKnob::ZKnob(ZControl* parent, const ZString& id, const ZString& label, ZParamValue* value, bool ownsValue)
    : ZParamControl(parent, id, value, ownsValue) {
  // Gives the label a content before the calls below run, so code they reach does not meet a null
  // one.
  ZContentRef::FromText(label_, ZString(), 24);
  SetControlType(ZControlType::kKnob);
  flags.pressedLook = true;
  layoutRatio = {100, 0};
  ZContentRef text;
  ZContentRef::FromText(text, label, 24);
  SetLabel(text);
}

ZKnob::~ZKnob() {
  // The reference is dropped while the content lock is held, because another thread may be copying
  // the label. The member's own destructor, which runs after the lock is released, then has
  // nothing left to let go.
  ZLockGuard hold(ContentLock());
  label_ = ZContentRef();
}

void ZKnob::SetLabel(const ZContentRef& label) {
  {
    ZLockGuard hold(ContentLock());
    label_ = label;
    OnContentChanged(label_);
    // After the assignment the label refers to the caller's content, so it is made writable before
    // its alignment is changed.
    label_.MakeWritable().textAlignment = 25;
  }
  // The repaint is requested after the inner block has released the content lock.
  Invalidate();
}

ZContentRef ZKnob::GetLabelContent() {
  // The return value is copied before the guard is destroyed, so the reference is taken under the
  // lock and stays usable if SetLabel swaps the label right afterwards.
  ZLockGuard hold(ContentLock());
  return label_;
}

bool ZKnob::HitsValueText(ZPoint point) {
  const ZRect& v = placement.visibleRect;
  // The knob fills a square as wide as the control is high. At a height of 36, x = 36 still
  // belongs to the knob and x = 37 to the text.
  return point.x > placement.size.y && Within(point, v);
}

void ZKnob::ReadAttributes(ZDataItem& node) {
  ZValueControl::ReadAttributes(node);
  static const ZHashedKey kLabel("label");
  if (node.HasAttribute(kLabel)) {
    ZContentRef text;
    // GetCachedAttribute takes no key: it gives the attribute HasAttribute has just found, so no
    // other lookup on the node may come between the two.
    ZContentRef::FromText(text, node.GetCachedAttribute().AsString(), 24);
    SetLabel(text);
  }
}

void ZKnob::GetContentSize(int32_t& width, int32_t& height) {
  if (ZStyleWindowPainter* painter = PainterOf(this)) painter->GetExtraBorders(this, width, height);
}

void ZKnob::GetHelpText(ZDataItem& node) {
  ZParamControl::GetHelpText(node);
  SetHelpNames(node, "Knob simulates physical knobs used to edit various values.", "Knob");
}

// Only the text of the label is used, and a null label gives an empty one. The knob builds its own
// content from that text, so later changes to the caller's label do not show on it.
ZKnob* CreateKnob(ZControl* parent, const ZContentRef& label, const ZString& id, ZParamValue* value, bool ownsValue) {
  const ZString text = label.Get() ? label.GetText() : ZString();
  auto* knob = new ZKnob(parent, id, text, value, ownsValue);
  ZLayout* layout = parent->Layouts().empty() ? new ZGridLayout(parent, 2) : parent->Layouts().back();
  layout->AddControlAndResetPlacement(knob);
  // The span is set for a control the layout already holds, so this has to follow the add.
  layout->SetSpan(knob, 2, true);
  return knob;
}

// --- ZValueButton and ZVerticalSlider -------------------------------------------------

ZValueButton::ZValueButton(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue)
    : ZParamControl(parent, id, value, ownsValue) {
  SetControlType(ZControlType::kValue);
  flags.pressedLook = true;
  layoutRatio.y = 0;
  valueBar = -1;
  styleAlphaIndex = 43;
  colourBlendIndex = 47;
  contentAlpha = 180;
}

void ZValueButton::GetHelpText(ZDataItem& node) {
  ZParamControl::GetHelpText(node);
  SetHelpNames(node,
               "Value button is an alternative to the knobs and its main advantage is that it is very small. In some "
               "cases the button simply serves as a clickable item and a menu is shown when clicked. However the "
               "mouse wheel and other controls still do work.",
               "Value button");
}

ZVerticalSlider::ZVerticalSlider(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue)
    : ZParamControl(parent, id, value, ownsValue) {
  SetControlType(ZControlType::kVTracker);
  flags.pressedLook = true;
}

// The style decides where the value is drawn, whereas the knob derives it from its own height.
// Without a painter no point hits.
bool ZVerticalSlider::HitsValueText(ZPoint point) {
  ZStyleWindowPainter* painter = PainterOf(this);
  return painter && Within(point, painter->GetVTrackerValueButtonRect(this));
}

void ZVerticalSlider::GetHelpText(ZDataItem& node) {
  ZParamControl::GetHelpText(node);
  SetHelpNames(node,
               "Vertical slider is used in special cases, where the value has vertical meaning. It's operated the "
               "same way as knobs and value buttons, mainly using vertical dragging.",
               "Value button");
}

// --- ZValueSwitcher -------------------------------------------------------------------

ZValueSwitcher::ZValueSwitcher(ZControl* parent, const ZString& id, ZParamValue* value, bool ownsValue,
                               bool withButtons)
    : ZValueControl(parent, id, value, ownsValue) {
  flags.tabStop = true;
  SetControlType(ZControlType::kSwitcher);
  styleAlphaIndex = 44;
  colourBlendIndex = 48;
  if (withButtons) {
    auto make = [&](const char* name, int32_t icon, void (ZValueSwitcher::*handler)(ZEventArgs32*)) {
      ZContentRef content;
      ZContentRef::FromIcon(content, icon, 0);
      auto* b = new ZRepeaterButton(this, ZString(name), content);
      (new ZSideLayout(this, ZSideLayout::kRight))->AddControlAndResetPlacement(b);
      b->SetControlType(ZControlType::kNoBackground);
      b->buttonClickEvent.Connect(this, handler);
      b->flags.pressedLook = true;
      // The switcher itself takes the keys; a focus on a bare arrow would not show.
      b->flags.tabStop = false;
      return b;
    };
    // The first one docked takes the outer strip, so the forward arrow is made first and the back
    // arrow lands to its left.
    forward_ = make("Right", 8, &ZValueSwitcher::OnForward);
    back_ = make("Left", 9, &ZValueSwitcher::OnBack);
  }
  layoutRatio.y = 0;
}

void ZValueSwitcher::StepOption(int32_t delta) {
  // Nothing is refreshed or reported when there is no value or StepBy returns false, so listeners
  // hear only of steps that took effect.
  if (Value() && Value()->StepBy(delta, 0)) {
    Actualise();
    ExecuteOnChange(this);
  }
}

void ZValueSwitcher::PaintContent(ZDrawer& drawer) {
  if (valueBar != 0 || (forward_ == nullptr && back_ == nullptr)) {
    ZValueControl::PaintContent(drawer);
    return;
  }
  // This path goes round ZValueControl::PaintContent, so the value text has to be brought up to
  // date here before it is drawn.
  UpdateValueText();
  // The buttons' docking layouts have taken their strips off the client rectangle:
  // what is left is the value's.
  const ZRect& v = placement.visibleRect;
  const ZRect& c = placement.clientRect;
  // Intersects the two rectangles: with a visible right edge of 120 and a client right edge of 90,
  // the value ends at 90. If the buttons leave no room the result is empty and nothing is painted.
  const ZRect area{std::max(v.left, c.left), std::max(v.top, c.top), std::min(v.right, c.right),
                   std::min(v.bottom, c.bottom)};
  if (!area.IsEmpty()) PaintContentIn(drawer, c, area);
}

void ZValueSwitcher::OnForward(ZEventArgs32*) { StepOption(1); }
void ZValueSwitcher::OnBack(ZEventArgs32*) { StepOption(-1); }

int32_t ZValueSwitcher::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  if (Value()) return 4;
  return ZValueControl::GetCursorAt(point, custom);
}

int32_t ZValueSwitcher::OnEvent(ZInputEvent& r) {
  const ZPoint p{r.x - placement.origin.x, r.y - placement.origin.y};
  const bool inside = Within(p, placement.visibleRect);
  // Without a value the picker would have no options to list, so while the arrows are showing,
  // left clicks go to the base class instead.
  const bool passOn = forward_ && forward_->IsVisible() && !Value();
  switch (r.type) {
    case zinput::kLeftDown:
    case zinput::kLeftDoubleClick:
      if (!inside || passOn) break;
      // The press is consumed without any action; the picker opens on the release.
      return 1;
    case zinput::kLeftUp:
      if (!inside || passOn) break;
      ShowStepPicker();
      return 1;
    case zinput::kRightUp:
      if (!inside) break;
      ResetOrShowMenu(&r);
      return 1;
    case zinput::kMouseWheel:
      if ((r.modifiers & kModifierKeys) || !Value()) break;
      // One notch moves one option, not the four steps of a tracker, so a turn of 240 moves two
      // options.
      if (const int32_t n = WheelNotches(r.wheelDelta); n != 0) StepOption(n);
      return 1;
    case zinput::kKeyDown:
      if (!Value()) break;
      if (r.key == zkey::kEnter) {
        ShowStepPicker();
        return 1;
      }
      if (r.key == zkey::kUp || r.key == zkey::kDown) {
        StepOption(r.key == zkey::kUp ? 1 : -1);
        return 1;
      }
      break;
    case zinput::kKeyUp:
      // Consumes the releases that belong to the keys handled above.
      if ((r.key == zkey::kEnter && Value()) || r.key == zkey::kUp || r.key == zkey::kDown) return 1;
      break;
    default:
      break;
  }
  return ZValueControl::OnEvent(r);
}

void ZValueSwitcher::GetHelpText(ZDataItem& node) {
  ZControl::GetHelpText(node);
  node.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Switcher")));
  node.SetAttribute(ZHashedKey("control"),
                    ZVariant(ZString("Switcher is an alternative to a tracker or knob control, but it has a limited "
                                     "set of values.")));
  AddHelpLine(node,
              "<control>Left mouse button</control> shows a menu with list of all possible values. This function "
              "might be unavailable in certain cases when the number of possible values is too high.");
  AddHelpLine(node,
              "<control>Right mouse button</control> shows a menu with additional options. Hold "
              "<control>ctrl/cmd</control> to select the default value.");
  AddHelpLine(node,
              "<control>Up</control> and <control>Down</control> arrow keys, <control>buttons</control> in the control "
              "and <control>mouse-wheel</control> increase or decrease the value.");
}

// --- the definition keys ----------------------------------------------------------------

namespace {

// The creators here pass no value, so each control exists for a while without one until its
// definition supplies it.
ZControl* Tracker(ZControl* parent) { return new ZTracker(parent, ZString(), nullptr, false); }
// These settings apply only to sliders built from a definition; one constructed directly in code
// keeps the defaults of its class.
ZControl* VTracker(ZControl* parent) {
  auto* c = new ZVerticalSlider(parent, ZString(), nullptr, false);
  c->SetDragStep(1);
  c->layoutRatio.x = 0;
  c->minClientSize.y = 80;
  return c;
}
ZControl* Knob(ZControl* parent) { return new ZKnob(parent, ZString(), ZString(), nullptr, false); }
ZControl* Rotator(ZControl* parent) {
  auto* c = new ZKnob(parent, ZString(), ZString(), nullptr, false);
  // The ZKnob constructor sets the knob type, so the rotator's type has to be set after it.
  c->SetControlType(ZControlType::kRotator);
  c->fontIndex = 4;
  return c;
}
ZControl* ValueButton(ZControl* parent) { return new ZValueButton(parent, ZString(), nullptr, false); }
ZControl* Switcher(ZControl* parent) { return new ZValueSwitcher(parent, ZString(), nullptr, false, true); }
ZControl* Selector(ZControl* parent) { return new ZSelector(parent, ZString(), nullptr, false, false); }

}  // namespace

void RegisterValueControls() {
  // The keys are the element names written in a definition, such as <tracker>. The table is
  // static, so it stays valid after this call returns.
  static const ZElementCreatorRow rows[] = {
      {"tracker", MakeCreator<Tracker>},         {"vtracker", MakeCreator<VTracker>},
      {"rotator", MakeCreator<Rotator>},         {"knob", MakeCreator<Knob>},
      {"valuebutton", MakeCreator<ValueButton>}, {"switcher", MakeCreator<Switcher>},
      {"selector", MakeCreator<Selector>},
  };
  SupplyElementCreators(rows);
}
