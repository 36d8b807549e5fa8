// The popups the controls open that libraries above them make: the edit's context
// menu and the value controls' step menu, parameter menu and value entry (the popup
// menu lives in gui/lists, the text dialogs in gui/dialogs). RegisterDialogControls
// fills the slot; without it the controls open none of these.
#pragma once

#include <cstdint>
#include <vector>

#include "core/content_ref.h"
#include "core/slot.h"

class ZEdit;
class ZValueControl;

class ZControlPopups {
 public:
  virtual ~ZControlPopups() = default;
  virtual void ShowEditMenu(ZEdit& edit) = 0;
  // The steps' list form: the step indexes with their contents.
  virtual void ShowStepMenu(ZValueControl& control, const std::vector<int32_t>& steps,
                            const std::vector<ZContentRef>& contents) = 0;
  virtual void ShowParameterMenu(ZValueControl& control) = 0;
  virtual void ShowValueEntry(ZValueControl& control, bool second) = 0;
};

extern ZSlot<ZControlPopups> g_controlPopupsSlot;
