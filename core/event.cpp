#include "core/event.h"

ZEventQueue MainEventQueue;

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

void ZEventBase::LeaveQueue() {
  if (queue_) queue_->Remove(this);
}

void ZEventBase::AddConnection(const zevent_internal::Connection& c, bool once) {
  if (!c.receiver) return;
  ZGlobalLockScope scope;
  if (once) {
    for (int32_t i = 0; i < connections_.Count(); ++i) {
      const zevent_internal::Connection& k = connections_[i];
      if (k.receiver == c.receiver && k.object == c.object &&
          (!k.hasCode || (c.hasCode && std::memcmp(k.code, c.code, sizeof c.code) == 0)))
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
  bool anyNormal = false;
  const int32_t n = connections_.Count();
  for (int32_t i = 0; i < n && i < connections_.Count(); ++i) {
    zevent_internal::Connection c = connections_[i];
    // An empty handler has nothing to call.
    if (!c.hasCode) continue;
    try {
      c.invoke(c.object, c.code, arg);
      anyNormal = true;
    } catch (const ZException&) {
    } catch (...) {
      try {
        ZString text = "SYSTEM EXCEPTION! ";
        text.Append(ZString::FromLatin1(qualifiedName));
        ReportSystemException(text);
      } catch (...) {
      }
    }
  }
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
    {
      ZGlobalLockScope scope;
      if (events_.Count() == 0) return;
      event = events_[0];
      events_.RemoveAt(0, false);
    }
    event->ExecutePendingEvent();
  }
}
