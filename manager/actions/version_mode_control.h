// VersionModeSwitcher: the plug-in version mode, a switcher over the list of modes
// whose arrows step the mode and whose value (a click on it, or Enter) opens the
// popup of all modes instead. VersionModePopup: that popup, grouped by major version
// with a column of the automatic modes; a choice closes it with the mode's position.
//
//   auto* control = new VersionModeSwitcher(column, ZString("VersionMode"), &modes.list,
//                                          &modes.selectedIndex);
//   control->openPopup = [&] { ShowVersionModeDialog(); };
//   auto* popup = new VersionModePopup(control, BuildVersionModePopup(...));
//   popup->resultEvent.Connect(...);   // value: VersionModePopup::kChosen + position
//
// Pitfalls:
//  - The switcher is as wide as its widest mode, whatever mode it shows.
//  - A header row is no choice; closing the popup otherwise chooses nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/array.h"
#include "core/string.h"
#include "gui/controls/value_controls.h"
#include "gui/window/popup_window.h"
#include "manager/packages/version_mode.h"

class ZStringListParamValue;

class VersionModeSwitcher : public ZValueSwitcher {
 public:
  // list and index stay the caller's and outlive the control.
  VersionModeSwitcher(ZControl* parent, const ZString& id, const ZStringArray* list, int32_t* index);

  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t OnEvent(ZInputEvent& event) override;
  // After the list changed.
  void Refresh();

  std::function<void()> openPopup;

 private:
  const ZStringArray* list_;
};

// A vertical line down the middle: between the popup's manual and automatic columns.
class VersionModeDialogSeparator : public ZControl {
 public:
  VersionModeDialogSeparator(ZControl* parent, const ZString& id);
  // A line only: no frame of its own.
  bool PaintFrame(ZDrawer&) override { return true; }
  void PaintContent(ZDrawer& drawer) override;
};

class VersionModePopup : public ZPopupWindow {
 public:
  static constexpr int32_t kChosen = 1000;
  VersionModePopup(ZControl* opener, const ZVersionModePopup& content);
  // The choice buttons, by position (null for the skipped empty entries).
  const std::vector<ZControl*>& Choices() const { return choices_; }

 private:
  void OnChoice(ZEventArgs32* args);
  std::vector<ZControl*> choices_;
};
