// The main window's private parts shared by its source files: the window control
// with its timer, and the receiver that runs a handler function for an event.
#pragma once

#include <functional>
#include <utility>

#include "core/event.h"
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
    const bool taken = ZControl::Close();
    owner_.modalResult_ = zmodal::kCancel;
    return taken;
  }

 private:
  ManagerWindow& owner_;
};

class EventHandler final : public ZEventReceiver {
 public:
  explicit EventHandler(std::function<void(ZEventArgs32*)> fn) : fn32_(std::move(fn)) {}
  explicit EventHandler(std::function<void(ZEventArgs24*)> fn) : fn24_(std::move(fn)) {}
  void Run32(ZEventArgs32* args) { fn32_(args); }
  void Run24(ZEventArgs24* args) { fn24_(args); }

 private:
  std::function<void(ZEventArgs32*)> fn32_;
  std::function<void(ZEventArgs24*)> fn24_;
};

}  // namespace kv::window_internal
