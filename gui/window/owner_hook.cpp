#include "gui/window/owner_hook.h"

#include "gui/window/control.h"

// Kept, owned, in the owner's property set: the owner going first clears the
// hook's pointer to it.
class ZOwnerHookRegistration : public ZPropertyObject {
 public:
  explicit ZOwnerHookRegistration(ZOwnerHook* hook) : hook(hook) {}
  ~ZOwnerHookRegistration() override {
    if (hook) hook->owner_ = nullptr;
  }
  ZOwnerHook* hook;
};

ZOwnerHook::ZOwnerHook(const ZContentRef& content, ZControl* owner, bool ownsOwner, bool flagB)
    : content(content), flags(uint8_t((ownsOwner ? kOwnsOwner : 0) | (flagB ? kForward : 0))), owner_(owner) {
  if (!owner_) return;
  ZPropertyHandle h = ZPropertyHandle::Object(new ZOwnerHookRegistration(this), true);
  owner_->cacheSlots.Insert(kRegistrationKey, h);  // a full set throws; the handle frees the record
}

ZOwnerHook::~ZOwnerHook() {
  if (owner_) {
    ZControl* owner = owner_;
    // Take the registration back first, so that the owner's going cannot reach here.
    for (int32_t i = 0; i < ZHashSet::kSlots; ++i) {
      ZHashSet::Slot& s = owner->cacheSlots.SlotAt(i);
      auto* r = s.key == kRegistrationKey ? dynamic_cast<ZOwnerHookRegistration*>(s.value.AsObject()) : nullptr;
      if (r && r->hook == this) {
        r->hook = nullptr;
        s.Free();
      }
    }
    owner_ = nullptr;
    if (flags & kOwnsOwner) ZControl::Destroy(owner);
  }
  if (control_) {
    if (ZHashSet::Slot* s = control_->cacheSlots.Find(kBindingKey); s && s->value.AsObject() == this) s->Free();
  }
  // The events, the handle (deleting what it owns), the content and the receiver's
  // connections go with the members and the base, in that order.
}

void ZOwnerHook::RefreshValue(ZEventArgs24*) {
  if (control_) control_->UpdateValueAndNotify(true, false, true);
}

void ZOwnerHook::ForwardOwnerEvent(ZEventArgs32* args) {
  ZEventArgs32 forwarded{nullptr, this, 0, args ? args->value2 : 0};
  forwardEvent.ExecuteImmediately(&forwarded);
}

void AttachEventHandlers(ZControl* control, ZOwnerHook* hook) {
  if (!control || !hook) return;
  if (ZControl* owner = hook->Owner()) {
    // Once-only connects: attaching a hook again must not deliver twice.
    if (hook->flags & ZOwnerHook::kRefresh) owner->changeEvent.ConnectOnce(hook, &ZOwnerHook::RefreshValue);
    if (hook->flags & ZOwnerHook::kForward) owner->clickEvent.ConnectOnce(hook, &ZOwnerHook::ForwardOwnerEvent);
  }
  hook->event.ConnectOnce(control, &ZControl::OnInvalidateEvent);
  if (ZHashSet::Slot* s = control->cacheSlots.Find(ZOwnerHook::kBindingKey)) {
    ZPropertyHandle h = ZPropertyHandle::Object(hook, false);
    s->value.TakeOver(h);
  } else {
    ZPropertyHandle h = ZPropertyHandle::Object(hook, false);
    control->cacheSlots.Insert(ZOwnerHook::kBindingKey, h);
  }
  hook->control_ = control;
}
