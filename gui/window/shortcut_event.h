// ZShortcutEvent: keyboard shortcuts of a control. A key press that some connection
// matches is queued (Post) and delivered when the GUI thread drains its pending
// events, to every connection that matches it, in connection order.
//
//   control->shortcutEvent.Connect(this, &Panel::OnSave, 'S', zinput::kCtrl);
//   // a Ctrl+S press on the control is queued; g_mainEventQueue.ExecuteAll() runs OnSave
//
// Matching: the key state and key code equal, and the modifiers (mouse button bits
// cleared) equal to the mask, or, for a subset connection, containing every bit of
// it. A handler's ZException is swallowed and the next connection still runs.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/event.h"

class ZControl;

namespace zshortcut {
constexpr uint8_t kPressed = 1;
constexpr uint8_t kReleased = 0;
}  // namespace zshortcut

// The key press as queued; boundObject and userData are filled from the matched
// connection before its handler runs.
struct ZShortcutArgs {
  ZEventQueue* queue = nullptr;
  ZControl* control = nullptr;
  int32_t key = 0;
  uint8_t modifiers = 0;
  uint8_t keyState = zshortcut::kPressed;
  bool windowWide = false;
  void* boundObject = nullptr;
  void* userData = nullptr;
};

class ZShortcutEvent : public ZEventBase {
 public:
  // Connection fields beyond the receiver and its handler.
  struct Match {
    int32_t key = 0;
    uint8_t mask = 0;
    bool subset = false;  // the mask is a minimum, not an exact value
    uint8_t keyState = zshortcut::kPressed;
    // Window-wide shortcuts are asked when the window sees a key no control took.
    bool windowWide = false;
  };
  ZShortcutEvent() = default;
  ~ZShortcutEvent() override;

  template <typename R>
  void Connect(R* receiver, void (R::*handler)(ZShortcutArgs*), const Match& match, void* boundObject = nullptr,
               void* userData = nullptr) {
    static_assert(std::is_base_of_v<ZEventReceiver, R>);
    Entry e{};
    e.match = match;
    e.receiver = receiver;
    e.object = receiver;
    e.boundObject = boundObject;
    e.userData = userData;
    std::memcpy(e.code, &handler, sizeof handler);
    e.invoke = [](void* object, const void* code, ZShortcutArgs* arg) {
      void (R::*h)(ZShortcutArgs*);
      std::memcpy(&h, code, sizeof h);
      (static_cast<R*>(object)->*h)(arg);
    };
    AddEntry(e);
  }

  // Queues the press when a connection matches it; false, and nothing queued, else.
  bool Post(ZEventQueue* dispatcher, const ZShortcutArgs& arg);
  // True when a press connection has this key and exactly this modifier byte (mouse
  // buttons included): the release of a shortcut's key is taken too.
  bool MatchesRelease(int32_t key, uint8_t modifiers, bool windowWide) const;
  void ExecutePendingEvent() override;
  void CancelPending() override;
  void RemoveReceiver(ZEventReceiver* receiver) override;
  int32_t ShortcutCount() const;
  int32_t PendingCount() const;

 private:
  using Invoker = void (*)(void* object, const void* code, ZShortcutArgs* arg);
  struct Entry {
    Match match;
    ZEventReceiver* receiver;
    void* object;
    void* boundObject;
    void* userData;
    alignas(8) unsigned char code[16];
    Invoker invoke;
  };
  void AddEntry(const Entry& e);
  static bool EntryMatches(const Entry& e, const ZShortcutArgs& arg, uint8_t modifiers);

  kv::core_internal::SmallArray<Entry, 2> entries_;
  kv::core_internal::SmallArray<ZShortcutArgs, 1> pending_;
};
