#include "gui/window/enable_switch.h"

#include "gui/window/control.h"

ZEnableSwitch::ZEnableSwitch(uint8_t* flag, ZControl* target, bool markMode, bool gapBefore)
    : ZHeaderButton(gapBefore), flag_(flag), target_(target), markMode_(markMode) {
  name = ZString("Enable");
  ZContentRef::FromText(icon, name, 24);
  // A switch whose state shows in it, ordered among the custom buttons by kind 10. It
  // stays usable while its target's contents are not by its own enabled bit: a header
  // button does not follow its owner unless asked to.
  moreFlags |= kSwitch | kToggle;
  kind = 10;
  state.value = *flag_ ? 1 : 0;
  ApplyState();
  onClick = [this] { OnUserChange(); };
}

void ZEnableSwitch::ApplyState() {
  if (!target_) return;
  const bool on = *flag_ != 0;
  if (!markMode_) {
    target_->SetEnabled(on);
    return;
  }
  if (target_->flags.enabledSubControls == on) return;
  target_->flags.enabledSubControls = on;
  target_->Invalidate();
}

void ZEnableSwitch::OnUserChange() {
  *flag_ = state.value ? 1 : 0;
  ApplyState();
  if (target_) ZControl::UpdateLayout(target_);
  ZEventArgs24 args{nullptr, target_, 0};
  changeEvent.ExecuteImmediately(&args);
}
