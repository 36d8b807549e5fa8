// ZOwnerHook: a binding between a bound object (a value a control shows, kept in a
// property handle), a shared content and an owner control whose events may drive
// the control the hook is attached to. AttachEventHandlers wires a hook to that
// control and records it there under "PARA".
//
//   auto hook = std::make_unique<ZOwnerHook>(ZContentRef(), editor, false, false);
//   hook->handle = ZPropertyHandle::Object(value, true);   // the hook owns the value
//   hook->flags |= ZOwnerHook::kRefresh;                    // editor changes refresh it
//   AttachEventHandlers(knob, hook.get());
//   hook->event.ExecuteImmediately(&args);                  // repaints the knob
//
// Pitfalls:
//  - The owner's property set holds a registration record, not the hook: an owner
//    that goes first leaves the hook without an owner; a hook that goes first takes
//    its record back.
//  - The control's "PARA" entry does not own the hook; its holder does.
#pragma once

#include <cstdint>

#include "core/content_ref.h"
#include "core/event.h"
#include "core/hash_set.h"

class ZControl;

class ZOwnerHook : public ZEventReceiver, public ZPropertyObject {
 public:
  // The key of the hook's registration in its owner's property set.
  static constexpr int32_t kRegistrationKey = ZFourCharCode("HOOK");
  // The key of the hook in the control it is attached to.
  static constexpr int32_t kBindingKey = ZFourCharCode("PARA");
  // Flag bits: 1 the hook deletes its owner with itself; 2 the owner's click event is
  // forwarded; 4 the owner's change event refreshes the control's value.
  static constexpr uint8_t kOwnsOwner = 0x01, kForward = 0x02, kRefresh = 0x04;

  ZOwnerHook(const ZContentRef& content, ZControl* owner, bool ownsOwner, bool flagB);
  ~ZOwnerHook() override;
  ZOwnerHook(const ZOwnerHook&) = delete;
  ZOwnerHook& operator=(const ZOwnerHook&) = delete;

  ZControl* Owner() const { return owner_; }
  // The control AttachEventHandlers attached the hook to.
  ZControl* Control() const { return control_; }

  // The value-refresh handler: the control takes its value anew and is repainted.
  void RefreshValue(ZEventArgs24* args);
  // Delivers forwardEvent at once with {0, the hook, 0, the incoming fourth word}.
  void ForwardOwnerEvent(ZEventArgs32* args);

  // Declared so that teardown runs the events, then the handle, then the content.
  ZContentRef content;
  // The bound object, owned or not.
  ZPropertyHandle handle;
  ZEvent<ZEventArgs32> forwardEvent;
  // Fired to repaint the control the hook is attached to.
  ZEvent<ZEventArgs24> event;
  uint8_t flags;

 private:
  friend void AttachEventHandlers(ZControl* control, ZOwnerHook* hook);
  friend class ZOwnerHookRegistration;
  ZControl* owner_;
  ZControl* control_ = nullptr;
};

// Wires the hook to the control (the owner's events as the hook's flags ask, the
// hook's event to the control's repaint) and records it, not owned, under "PARA":
// an entry of that key is replaced, else a free slot is taken; none free throws
// "The hash set is full.".
void AttachEventHandlers(ZControl* control, ZOwnerHook* hook);
