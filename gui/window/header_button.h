// A control's header buttons and the collapse record they and the control share.
#pragma once

#include <cstdint>
#include <functional>

#include "core/content_ref.h"
#include "core/event.h"
#include "core/hash_set.h"
#include "core/string.h"

class ZControl;

// Whether a control is collapsed; several controls may follow one record. Given to
// SetCollapsed it is a command: linked to another record (follow that record),
// standalone with takeValue (the followed record takes `value`), standalone without
// (back to the control's own record).
struct ZCollapsedState {
  uint8_t value = 0;  // 1 collapsed
  ZCollapsedState* link = this;
  bool takeValue = false;
  ZCollapsedState() = default;
  ZCollapsedState(const ZCollapsedState&) = delete;
  ZCollapsedState& operator=(const ZCollapsedState&) = delete;
  bool Standalone() const { return link == this; }
};

// A small button in a control's header (its caption area), owned by the control.
class ZHeaderButton : public ZEventReceiver {
 public:
  explicit ZHeaderButton(bool flagBit5 = false) : flags(static_cast<uint8_t>(211 | (flagBit5 ? 0x20 : 0))) {}
  ~ZHeaderButton() override = default;
  // moreFlags bit: the button is a toggle, whose state the state files keep.
  static constexpr uint8_t kToggle = 0x04;
  bool IsToggle() const { return moreFlags & kToggle; }
  // How the caption bar shows it. flags: shown, enabled (or, with kFollowsOwner, as
  // its owner is), a framed background, a gap before it, its content at full alpha.
  // 0x02 is the background: the preset bar clears it on its Presets button, which
  // must stay shown.
  static constexpr uint8_t kBackground = 0x02, kFollowsOwner = 0x04, kFullAlpha = 0x08, kShown = 0x10,
                           kGapBefore = 0x20, kEnabled = 0x40;
  // moreFlags: visible when first made, a Tab stop (keys reach it as they reach the
  // window's other controls; its caption's Help button becomes one as well), switches
  // on and off (its state shows in the button).
  static constexpr uint8_t kVisibleWhenMade = 0x01, kFocusStop = 0x02, kSwitch = 0x40;
  ZHeaderButton(const ZHeaderButton&) = delete;
  ZHeaderButton& operator=(const ZHeaderButton&) = delete;
  // Runs whenever the owner is placed.
  virtual void Update() {}
  ZContentRef icon;
  std::function<void()> onClick;
  ZCollapsedState state;
  ZString name;
  ZString help;
  ZHashSetB handlers;
  ZControl* owner = nullptr;
  ZEvent<ZEventArgs32> events[3];
  int32_t rangeLow = 0, rangeHigh = 2147483647;
  uint8_t flags;  // bits 0 and 7 (set): the help counts for the owner's
  uint8_t moreFlags = 1;
  uint8_t kind = 0;  // the caption bar orders custom buttons by it, ascending and stable
  uint32_t colour = 0x00808080u;  // alpha 0: takes the owner's colorize colour
  // Shown beside the icon when there is room (the button's second content).
  ZContentRef secondContent;
  // The caption button's "layoutratiox" and minimal height (rangeLow is its minimal width).
  int32_t layoutRatioX = 0, minHeight = 0;
  // The state changed (a click, a loaded state file) since the caption bar last showed it.
  bool changed = false;
};
