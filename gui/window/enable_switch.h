// ZEnableSwitch: the "Enable" header button, a switch bound to a flag that drives a
// target control. The target is either enabled and disabled with the flag, or, in the
// mark mode, keeps itself and its header usable while the flag only switches its
// contents (the control's enabled-sub-controls mark).
//
//   auto* on = new ZEnableSwitch(&settings.postEnable, panel, true);
//   panel->AddHeaderButton(on);
//   on->changeEvent.Connect(this, &Editor::OnSwitch);   // after each click
//
// Pitfalls:
//  - The flag is read at construction and applied to the target at once, without a
//    layout; a click applies it and lays the target out again.
#pragma once

#include <cstdint>

#include "core/event.h"
#include "gui/window/header_button.h"

class ZEnableSwitch : public ZHeaderButton {
 public:
  // gapBefore: the caption bar leaves a gap in front of the switch.
  ZEnableSwitch(uint8_t* flag, ZControl* target, bool markMode, bool gapBefore = false);
  ~ZEnableSwitch() override = default;

  // The flag onto the target, without a layout.
  virtual void ApplyState();

  // Fired with {0, the target, 0} after a click has been applied.
  ZEvent<ZEventArgs24> changeEvent;

 private:
  void OnUserChange();

  uint8_t* flag_;
  ZControl* target_;
  bool markMode_;
};
