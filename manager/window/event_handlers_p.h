// The receiver that runs a handler function for an event, and the set of them a
// page or the frame keeps for its life.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/event.h"

namespace kv::window_internal {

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

// Handlers connected until the set goes; they run on the GUI thread.
class HandlerSet {
 public:
  void Connect(ZEvent<ZEventArgs32>& event, std::function<void(ZEventArgs32*)> fn) {
    handlers_.push_back(std::make_unique<EventHandler>(std::move(fn)));
    event.Connect(handlers_.back().get(), &EventHandler::Run32);
  }
  void Connect(ZEvent<ZEventArgs24>& event, std::function<void(ZEventArgs24*)> fn) {
    handlers_.push_back(std::make_unique<EventHandler>(std::move(fn)));
    event.Connect(handlers_.back().get(), &EventHandler::Run24);
  }

 private:
  std::vector<std::unique_ptr<EventHandler>> handlers_;
};

}  // namespace kv::window_internal
