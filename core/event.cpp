#include "core/event.h"

#include <thread>

ZEventQueue g_mainEventQueue;

// --- ZEventReceiver ---------------------------------------------------------------

ZEventReceiver::~ZEventReceiver() {
  DisconnectAll();
  events_.Free();
}

void ZEventReceiver::AddEvent(ZEventBase* event) {
  ZGlobalLockScope scope;
  for (int32_t i = 0; i < events_.Count(); ++i)
    if (events_[i] == event) return;
  events_.Append(event);
}

void ZEventReceiver::RemoveEvent(ZEventBase* event) {
  ZGlobalLockScope scope;
  for (int32_t i = 0; i < events_.Count(); ++i) {
    if (events_[i] == event) {
      events_.RemoveAt(i, true);
      return;
    }
  }
}

void ZEventReceiver::DisconnectAll() {
  ZGlobalLockScope scope;
  while (events_.Count() > 0) {
    ZEventBase* first = events_[0];
    first->RemoveReceiver(this);
    // An event that no longer lists us would otherwise be asked for ever.
    if (events_.Count() > 0 && events_[0] == first) events_.RemoveAt(0, true);
  }
}

// --- ZEventBase ---------------------------------------------------------------------

ZEventBase::~ZEventBase() {
  {
    ZGlobalLockScope scope;
    for (int32_t i = 0; i < connections_.Count(); ++i) connections_[i].receiver->RemoveEvent(this);
    connections_.Free();
  }
  // The receiver side of this event is cleared by ~ZEventReceiver.
}

void ZEventBase::PushFrame(kv::core_internal::DeliveryFrame* frame) {
  frame->thread = ZCurrentThreadId();
  frame->outer = frames_;
  frames_ = frame;
}

void ZEventBase::PopFrame(kv::core_internal::DeliveryFrame* frame) {
  for (kv::core_internal::DeliveryFrame** at = &frames_; *at; at = &(*at)->outer) {
    if (*at == frame) {
      *at = frame->outer;
      return;
    }
  }
}

void ZEventBase::WaitUntilUndelivered() {
  const uint64_t me = ZCurrentThreadId();
  for (;;) {
    {
      ZGlobalLockScope scope;
      CancelPending();
      bool others = false;
      for (auto* f = frames_; f; f = f->outer) others |= f->thread != me;
      // Before the library starts everything runs on one thread.
      if (!others || !IsLibraryActive()) {
        for (auto* f = frames_; f; f = f->outer) f->destroyed = true;
        frames_ = nullptr;
        return;
      }
    }
    std::this_thread::yield();
  }
}

void ZEventBase::LeaveQueue() {
  if (queue_) queue_->Remove(this);
}

void ZEventBase::AddConnection(const kv::core_internal::Connection& c, bool once) {
  if (!c.receiver) return;
  ZGlobalLockScope scope;
  if (once) {
    for (int32_t i = 0; i < connections_.Count(); ++i) {
      const kv::core_internal::Connection& k = connections_[i];
      // Empty handlers match each other whatever their adjustment, never a real one.
      if (k.receiver == c.receiver && k.object == c.object && k.hasCode == c.hasCode &&
          (!k.hasCode || std::memcmp(k.code, c.code, sizeof c.code) == 0))
        return;
    }
  }
  connections_.Append(c);
  c.receiver->AddEvent(this);
}

void ZEventBase::RemoveReceiver(ZEventReceiver* receiver) {
  ZGlobalLockScope scope;
  bool removed = false;
  for (int32_t i = connections_.Count() - 1; i >= 0; --i) {
    if (connections_[i].receiver == receiver) {
      connections_.RemoveAt(i, true);
      removed = true;
    }
  }
  if (removed) receiver->RemoveEvent(this);
}

bool ZEventBase::Deliver(void* arg, const char* qualifiedName) {
  kv::core_internal::DeliveryFrame frame;
  {
    ZGlobalLockScope scope;
    PushFrame(&frame);
  }
  bool anyNormal = false;
  const int32_t n = connections_.Count();
  for (int32_t i = 0; i < n && i < connections_.Count(); ++i) {
    kv::core_internal::Connection c = connections_[i];
    // An empty handler has nothing to call.
    if (!c.hasCode) continue;
    if (ZGuardedCall(qualifiedName, [&] { c.invoke(c.object, c.code, arg); })) anyNormal = true;
    if (frame.destroyed) return anyNormal;
  }
  ZGlobalLockScope scope;
  PopFrame(&frame);
  return anyNormal;
}

// --- ZEventQueue --------------------------------------------------------------------------

ZEventQueue::~ZEventQueue() {
  ZGlobalLockScope scope;
  while (events_.Count() > 0) {
    ZEventBase* event = events_[0];
    if (event->Queue() == this) event->CancelPending();
    Remove(event);
  }
  events_.Free();
}

void ZEventQueue::Append(ZEventBase* event) {
  ZGlobalLockScope scope;
  events_.Append(event);
}

void ZEventQueue::Remove(ZEventBase* event) {
  ZGlobalLockScope scope;
  for (int32_t i = events_.Count() - 1; i >= 0; --i)
    if (events_[i] == event) events_.RemoveAt(i, false);
}

int32_t ZEventQueue::Count() {
  ZGlobalLockScope scope;
  return events_.Count();
}

void ZEventQueue::ExecuteAll() {
  int32_t n = Count();
  for (int32_t k = 0; k < n; ++k) {
    ZEventBase* event;
    // Pins the event from the moment it leaves the queue: a destructor on another
    // thread waits for it.
    kv::core_internal::DeliveryFrame frame;
    {
      ZGlobalLockScope scope;
      if (events_.Count() == 0) return;
      event = events_[0];
      events_.RemoveAt(0, false);
      event->PushFrame(&frame);
    }
    event->ExecutePendingEvent();
    if (!frame.destroyed) {
      ZGlobalLockScope scope;
      event->PopFrame(&frame);
    }
  }
}
