// ZDisplay: the control of the "display" key, a plain control whose content is
// painted by whoever holds it, through its paint hook.
#pragma once

#include <functional>

#include "gui/window/control.h"

class ZDisplay : public ZControl {
 public:
  ZDisplay(ZControl* parent, const ZString& id) : ZControl(parent, id) { SetControlType(ZControlType::kDisplay); }
  void PaintContent(ZDrawer& drawer) override {
    if (paintHook) paintHook(drawer);
  }

  std::function<void(ZDrawer&)> paintHook;
};
