// The main window's frame control with its timer, shared by the window's source files.
#pragma once

#include "gui/window/control.h"
#include "gui/window/timer.h"
#include "gui/window/top_level_window.h"
#include "manager/window/manager_window.h"

namespace kv::window_internal {

// The window's control and timer: both hand their work to the window.
class WindowFrame final : public ZControl, public ZTimer {
 public:
  WindowFrame(ZControl* root, ManagerWindow& owner) : ZControl(root, ZString("Kiverno")), owner_(owner) {}
  bool QueryClose() override { return owner_.QueryClose(); }
  void OnTimer() override { owner_.OnTimer(); }
  void StartTour() override { owner_.StartTour(); }
  int32_t GetTourStep() override { return owner_.CanShowTour() ? 0 : -1; }
  bool Close() override {
    if (isOpen) owner_.StopTransfers();
    const bool taken = ZControl::Close();
    owner_.modalResult_ = zmodal::kCancel;
    return taken;
  }

 private:
  ManagerWindow& owner_;
};

}  // namespace kv::window_internal
