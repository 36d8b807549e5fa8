#pragma once

#include "core/slot.h"

class ZControl;

// Shows a control's help (F1, Ctrl+H); the help subsystem fills the slot.
class ZControlHelp {
 public:
  virtual ~ZControlHelp() = default;
  virtual void ShowControlHelp(ZControl* control) = 0;
  // A click on a Help button; the documentation tools hang on it.
  virtual void OnHelpButton(ZControl* control) { ShowControlHelp(control); }
  // The menu a right click on a control with help text opens (the dialog rows'
  // context help menu unless a help replaces it).
  virtual void ShowContextHelpMenu(ZControl* control);
  // A mouse record on the control's caption (ZControl::OnCaptionMouse); the
  // documentation tools hang on it.
  virtual void OnCaptionMouse(ZControl* control) { (void)control; }
};
extern ZSlot<ZControlHelp> g_controlHelpSlot;
