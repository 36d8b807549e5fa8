/*
 * Keeps a box's state behind one pointer, which leads either to the box's own byte or to a
 * variable of its owner, so every read and write here reaches whichever is bound. A press or key
 * goes through Toggle to ApplyState, which writes, repaints and settles the group, and only then
 * is the change event fired. A right click restores the default by the same path or opens a menu
 * that offers it. Loading and resetting saved state write the value directly, without event or
 * group.
 */
#include "gui/controls/check_box.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "gui/content/content.h"
#include "gui/window/control_help.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

namespace {

const ZHashedKey kCheck("check");

// Folds any byte into 0..2: 0 and 1 stay, 2 to 127 become 2, and 128 or more become 1. So 7 gives
// 2 and 200 gives 1.
uint8_t Normalised(uint8_t v) {
  if (v >= 128) return 1;
  return v >= 2 ? 2 : v;
}

// The box's side and the gap before the caption at scale 1; they grow with the
// window's scale as the box the style paints does.
constexpr int32_t kBoxSide = 13;
constexpr int32_t kBoxGap = 4;

// Without a painter the value comes back unscaled, so a box can be measured before there is a
// style to ask.
int32_t Scaled(ZCheckBox* box, int32_t value, bool vertical) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(box);
  return p ? p->ScaleValue(box, value, vertical) : value;
}

}  // namespace

ZCheckBox::ZCheckBox(ZControl* parent, const ZString& id, const ZContentRef& content, const ZBoolSource& source)
    : ZContentControl(parent, id, content) {
  // The folding below writes through the pointer, so a bound variable is itself changed: one
  // holding 200 holds 1 afterwards. The variable has to outlive the binding.
  if (source.target)
    state_ = source.target;
  else if (source.hasValue)
    ownState_ = source.value;
  *state_ = Normalised(*state_);
  // The state the box starts with is its default until SetDefaultState or the "default" attribute
  // says otherwise.
  defaultState_ = *state_;
  SetControlType(ZControlType::kCheckBox);
  layoutRatio.y = 0;
  contentAlpha = 180;
  flags.tabStop = true;
  flags.pressedLook = true;
  flags.handCursor = true;
}

// Clicking the checked box of a group first writes 0 here, then the loop puts 1 back, which is how
// a grouped box stays on. The other boxes are repainted only if they changed, and none of them
// fires a change event.
void ZCheckBox::ApplyState(uint8_t state) {
  if (*state_ != state) {
    *state_ = state;
    Invalidate();
  }
  if (!group) return;
  for (ZCheckBox* box : group->boxes) {
    const uint8_t want = box == this ? 1 : 0;
    if (*box->state_ != want) {
      *box->state_ = want;
      box->Invalidate();
    }
  }
  group->lastSelected = this;
}

// The first checked box wins: adding boxes that are off, on and on selects the second and clears
// the third. If none is checked, the group starts without a selection.
void ZCheckBoxGroup::Add(ZCheckBox* box) {
  boxes.push_back(box);
  // Settled before the box joins: a grouped box's change would check it.
  if (lastSelected)
    box->SetState(ZBoolSource::Value(0));
  else if (box->GetState() != 0)
    lastSelected = box;
  box->group = this;
}

void ZCheckBox::SetState(const ZBoolSource& source) {
  // A source that changes nothing returns early, without repaint or group work. A plain value goes
  // into the bound variable if there is one.
  if (source.target) {
    if (state_ == source.target) return;
    state_ = source.target;
  } else if (source.hasValue) {
    if (*state_ == source.value) return;
    *state_ = source.value;
  } else {
    // Unbinding brings back what the box's own byte last held; the variable's value is not carried
    // over.
    if (state_ == &ownState_) return;
    state_ = &ownState_;
  }
  Invalidate();
  // The state is already stored, so this call only settles the group.
  ApplyState(*state_);
}

const ZContentRef* ZCheckBox::GetStateImage(int32_t state) const {
  if (state < 0 || state > 2) ZException::Throw("Invalid checkbox state to get image to.");
  // The images are kept as checked, unchecked, third.
  static constexpr int32_t kSlot[3] = {1, 0, 2};
  const int32_t slot = kSlot[state];
  return imageSet_[slot] ? &images_[slot] : nullptr;
}

void ZCheckBox::SetStateImage(int32_t state, const ZContentRef& image) {
  if (state < 0 || state > 2) ZException::Throw("Invalid checkbox state to get image to.");
  static constexpr int32_t kSlot[3] = {1, 0, 2};
  images_[kSlot[state]] = image;
  // The flag decides whether an image counts as set, so even an empty content keeps the style's
  // icon from being painted.
  imageSet_[kSlot[state]] = true;
  Invalidate();
}

// A state above 1 goes to 0 in either mode. The event comes last, so its receivers see the state
// the group has settled on, and it is fired even if the group kept the box on.
void ZCheckBox::Toggle() {
  const uint8_t s = *state_;
  uint8_t next;
  if (options & kThreeState)
    next = s == 0 ? 1 : s == 1 ? 2 : 0;
  else
    next = s == 0 ? 1 : 0;
  if (next != s) ApplyState(next);
  ExecuteOnChange(this);
}

void ZCheckBox::ApplyDefault() {
  if (*state_ == defaultState_) return;
  ApplyState(defaultState_);
  ExecuteOnChange(this);
  Invalidate();
}

void ZCheckBox::ResetToDefault(const ZInputEvent* event) {
  if (event) {
    // With the setting on, a plain right click restores the default and Ctrl opens the menu; with
    // it off, the two swap. Ctrl together with Alt or Shift counts as a plain click.
    const bool ctrlOnly = (event->modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) == zinput::kCtrl;
    if (ctrlOnly == g_guiSettings.rightClickDefault) {
      ShowParameterMenu();
      return;
    }
  }
  ApplyDefault();
}

// The remembered menu may have closed long ago, so the pointer is only compared with the current
// menu and never followed.
ZCheckBox::~ZCheckBox() {
  // The open menu's choice would reach a box that is gone.
  if (menu_ && ZDialogRows::ContextMenu() == menu_) ZDialogRows::ReplaceContextMenu(nullptr);
}

void ZCheckBox::ShowParameterMenu() {
  ZDialogToolkit* kit = g_dialogToolkitSlot.Get();
  if (!kit) return;
  ZContextMenu* menu = kit->CreatePopupMenu(this, ZString("Menu"));
  if (!menu) return;
  ZDialogRows::ReplaceContextMenu(menu);
  menu_ = menu;
  menu->AddItem(kit->HintContent(ZString("Default value"), ZString("Resets the parameter to its default value."), 116), 1);
  if (HasHelp(true))
    menu->AddItem(kit->HintContent(ZString("Help"), ZString("Displays information about the parameter."), 30), 2);
  // The values 1 and 2 are those given to the items above. The handler holds a plain pointer to
  // the box, which is why the destructor removes a menu that is still open.
  menu->OnChoice([this](int64_t value) {
    if (value == 1) ApplyDefault();
    if (value == 2)
      if (ZControlHelp* help = g_controlHelpSlot.Get()) help->ShowControlHelp(this);
  });
  menu->PositionAtMouse();
  menu->Show();
}

void ZCheckBox::ReadAttributes(ZDataItem& node) {
  ZContentControl::ReadAttributes(node);
  // A missing attribute leaves the option as it was; only an explicit false clears it.
  auto bit = [&](const char* name, uint8_t mask) {
    ZHashedKey key(name);
    if (!node.HasAttribute(key)) return;
    options = node.GetAttributeFlag(key, false) ? uint8_t(options | mask) : uint8_t(options & ~mask);
  };
  bit("threestate", kThreeState);
  if (node.HasAttribute(ZHashedKey("default"))) defaultState_ = node.GetAttributeFlag(ZHashedKey("default"), false) ? 1 : 0;
  if (node.HasAttribute(kCheck)) {
    // Sets the state without firing a change, and leaves the default alone.
    const uint8_t v = node.GetAttributeFlag(kCheck, false) ? 1 : 0;
    if (v != *state_) ApplyState(v);
  }
  bit("radiobutton", kRadio);
}

int32_t ZCheckBox::OnEvent(ZInputEvent& e) {
  switch (e.type) {
    case zinput::kLeftDown: {
      const ZPoint at{e.x - placement.origin.x, e.y - placement.origin.y};
      const ZRect& v = placement.visibleRect;
      bool inside = at.x >= v.left && at.x <= v.right && at.y >= v.top && at.y <= v.bottom;
      // The circle's radius is half the shorter side. In a box of 40 by 20 it is 10 around (20,
      // 10), so a press at (5, 10), 15 away, does not toggle.
      if (inside && flags.roundHitArea) {
        const ZPoint s = EffectiveSize();
        const double r = std::min(s.x, s.y) / 2.0;
        const double dx = at.x - s.x / 2.0, dy = at.y - s.y / 2.0;
        inside = std::sqrt(dx * dx + dy * dy) <= r;
      }
      if (inside) Toggle();
      // The press counts as handled even when it missed the circle.
      return 1;
    }
    case zinput::kRightUp:
      ResetToDefault(&e);
      return 1;
    case zinput::kKeyDown:
      if (e.key != zkey::kEnter && e.key != zkey::kSpace) break;
      Toggle();
      return 1;
    case zinput::kKeyUp:
      if (e.key != zkey::kEnter && e.key != zkey::kSpace) break;
      return 1;
    default:
      break;
  }
  return ZContentControl::OnEvent(e);
}

int32_t ZCheckBox::GetCursorAt(ZPoint, ZCursorImage*&) { return 4; }

bool ZCheckBox::SaveState(ZDataItem& item) {
  ZContentControl::SaveState(item);
  item.SetAttribute(kCheck, ZVariant(int32_t(*state_)));
  return true;
}

void ZCheckBox::LoadState(ZDataItem& item) {
  ZContentControl::LoadState(item);
  // The number is cut to a byte but not folded into 0..2; without the attribute the box takes its
  // default.
  const ZVariant* v = item.FindAttribute(kCheck);
  *state_ = v ? uint8_t(v->AsInt()) : defaultState_;
}

void ZCheckBox::ResetSavedState() {
  // Only direct children that have an id and take part in saving are visited.
  for (ZControl* child : Children())
    if (!child->Id().IsEmpty() && child->enableSaveState)
      if (auto* box = dynamic_cast<ZCheckBox*>(child)) box->ResetSavedState();
  *state_ = defaultState_;
}

int32_t ZCheckBox::BoxSize(ZDrawer&) { return Scaled(this, kBoxSide, false); }

void ZCheckBox::GetContentSize(int32_t& width, int32_t& height) {
  int32_t w = 0, h = 0;
  ZContentControl::GetContentSize(w, h);
  // A caption of 60 by 11 at scale 1 needs 60 + 13 + 4 = 77 by 13, as the box is taller than the
  // text.
  width = w + Scaled(this, kBoxSide, false) + Scaled(this, kBoxGap, false);
  height = std::max(h, Scaled(this, kBoxSide, true));
}

void ZCheckBox::PaintContent(ZDrawer& drawer) {
  const ZRect& v = placement.visibleRect;
  const ZPoint s = EffectiveSize();
  // The box shrinks to fit a low control but keeps at least one pixel. In a height of 20 it takes
  // rows 3 to 15.
  const int32_t side = std::min(BoxSize(drawer), std::max(1, s.y));
  const int32_t top = (s.y - side) / 2;
  const ZRect box{0, top, side - 1, top + side - 1};
  const int32_t state = PaintedState();
  if (const ZContentRef* image = GetStateImage(state))
    ::PaintContent(*image, drawer, box, -1, 255);
  else if (ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this))
    p->PaintControlCheckIcon(drawer, state, box);
  // The caption takes the rest of the row.
  const ZRect text{std::max(v.left, side + Scaled(this, kBoxGap, false)), v.top, v.right, v.bottom};
  // No room is left beside the box, so the caption is skipped.
  if (text.left > text.right) return;
  ZContentRef shown = GetPaintContent(&drawer, {text.right - text.left + 1, text.bottom - text.top + 1});
  if (shown.Get()) ::PaintContent(shown, drawer, text, -1, contentAlpha);
}
