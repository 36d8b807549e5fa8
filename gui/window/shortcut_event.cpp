#include "gui/window/shortcut_event.h"

#include "core/exception.h"
#include "gui/window/input_event.h"

namespace {
constexpr uint8_t kButtonBits = zinput::kLeftButton | zinput::kMiddleButton | zinput::kRightButton;
}  // namespace

ZShortcutEvent::~ZShortcutEvent() {
  WaitUntilUndelivered();
  ZGlobalLockScope scope;
  if (pending_.Count() > 0) LeaveQueue();
  pending_.Free();
  for (int32_t i = 0; i < entries_.Count(); ++i) entries_[i].receiver->RemoveEvent(this);
  entries_.Free();
}

void ZShortcutEvent::AddEntry(const Entry& e) {
  if (!e.receiver) return;
  ZGlobalLockScope scope;
  entries_.Append(e);
  e.receiver->AddEvent(this);
}

bool ZShortcutEvent::EntryMatches(const Entry& e, const ZShortcutArgs& arg, uint8_t modifiers) {
  const Match& m = e.match;
  if (m.keyState != arg.keyState || m.key != arg.key || m.windowWide != arg.windowWide) return false;
  return m.subset ? (modifiers & m.mask) == m.mask : modifiers == m.mask;
}

bool ZShortcutEvent::Post(ZEventQueue* dispatcher, const ZShortcutArgs& arg) {
  if (!dispatcher) return false;
  ZGlobalLockScope scope;
  bool any = false;
  for (int32_t i = 0; i < entries_.Count() && !any; ++i)
    any = EntryMatches(entries_[i], arg, arg.modifiers & ~kButtonBits);
  if (!any) return false;
  // Earlier presses move along when the dispatcher changes, as in every event.
  if (pending_.Count() > 0 && queue_ && queue_ != dispatcher) {
    queue_->Remove(this);
    for (int32_t i = 0; i < pending_.Count(); ++i) dispatcher->Append(this);
  }
  queue_ = dispatcher;
  ZShortcutArgs queued = arg;
  queued.queue = dispatcher;
  queued.boundObject = nullptr;
  queued.userData = nullptr;
  pending_.Append(queued);
  dispatcher->Append(this);
  return true;
}

bool ZShortcutEvent::MatchesRelease(int32_t key, uint8_t modifiers, bool windowWide) const {
  ZShortcutArgs arg;
  arg.key = key;
  arg.modifiers = modifiers;
  arg.windowWide = windowWide;
  ZGlobalLockScope scope;
  for (int32_t i = 0; i < entries_.Count(); ++i)
    if (EntryMatches(entries_[i], arg, modifiers)) return true;
  return false;
}

void ZShortcutEvent::ExecutePendingEvent() {
  ZShortcutArgs arg;
  {
    ZGlobalLockScope scope;
    if (pending_.Count() == 0) return;
    arg = pending_[0];
    pending_.RemoveAt(0, false);
  }
  const uint8_t modifiers = arg.modifiers & ~kButtonBits;
  kv::core_internal::DeliveryFrame frame;
  {
    ZGlobalLockScope scope;
    PushFrame(&frame);
  }
  const int32_t n = entries_.Count();
  for (int32_t i = 0; i < n && i < entries_.Count(); ++i) {
    Entry e = entries_[i];
    if (!EntryMatches(e, arg, modifiers)) continue;
    arg.boundObject = e.boundObject;
    arg.userData = e.userData;
    ZGuardedCall("ZEvent::ExecutePendingEvent", [&] { e.invoke(e.object, e.code, &arg); });
    // A handler deleted the control that owns this event.
    if (frame.destroyed) return;
  }
  ZGlobalLockScope scope;
  PopFrame(&frame);
}

void ZShortcutEvent::CancelPending() {
  ZGlobalLockScope scope;
  if (pending_.Count() == 0) return;
  LeaveQueue();
  pending_.Clear();
}

void ZShortcutEvent::RemoveReceiver(ZEventReceiver* receiver) {
  ZGlobalLockScope scope;
  bool removed = false;
  for (int32_t i = entries_.Count() - 1; i >= 0; --i)
    if (entries_[i].receiver == receiver) {
      entries_.RemoveAt(i, true);
      removed = true;
    }
  if (removed) receiver->RemoveEvent(this);
}

int32_t ZShortcutEvent::ShortcutCount() const {
  ZGlobalLockScope scope;
  return entries_.Count();
}

int32_t ZShortcutEvent::PendingCount() const {
  ZGlobalLockScope scope;
  return pending_.Count();
}
