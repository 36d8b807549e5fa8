// Events: a ZEvent<Arg> calls member-function handlers of ZEventReceiver objects,
// either now (ExecuteImmediately) or later: Post stores a copy of the argument and
// queues the event on a ZEventQueue, and whoever drains the queue (the GUI thread
// for g_mainEventQueue) delivers it.
//
//   class Panel : public ZEventReceiver { void OnDone(ZEventArgs16* a); };
//   ZEvent16 done;
//   done.Connect(&panel, &Panel::OnDone);
//   ZEventArgs16 args{nullptr, this};
//   done.Post(&g_mainEventQueue, args);          // later: g_mainEventQueue.ExecuteAll()
//
// Destroying a receiver or an event removes every connection between them. The
// bookkeeping runs under the global lock; handlers never do. A handler's exception
// never leaves a delivery.
//
// Pitfalls:
//  - Connecting to or disconnecting from an event on one thread while another
//    thread delivers it is not supported. Destroying it is: the destructor waits
//    for that delivery to end (so do not destroy an event while holding a lock
//    its handlers take). A handler may destroy the event it is called from.
//  - An argument record is copied byte for byte: keep it a plain record whose first
//    member is the queue and second the sender.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/exception.h"
#include "core/lock.h"

class ZEventBase;
class ZEventReceiver;
class ZEventQueue;

namespace kv::core_internal {

// Small-buffer array of plain records: N inline, then heap storage that grows to
// the next power of two above the count.
template <typename T, int N>
class SmallArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  constexpr SmallArray() {}
  SmallArray(const SmallArray&) = delete;
  SmallArray& operator=(const SmallArray&) = delete;
  ~SmallArray() { Free(); }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool OnHeap() const { return capacity_ > N; }
  T& operator[](int32_t i) { return items_[i]; }
  const T& operator[](int32_t i) const { return items_[i]; }

  void Append(const T& value) {
    if (count_ == capacity_) {
      int32_t n = count_;
      if (n < N) {
        ++n;
      } else {
        if (n >= (1 << 30)) throw std::bad_alloc();  // the next power of two would wrap
        for (int shift = 1; shift < 32; shift <<= 1) n |= n >> shift;
        ++n;
      }
      SetCapacity(n);
    }
    items_[count_++] = value;
  }
  void RemoveAt(int32_t i, bool shrink) {
    std::memmove(static_cast<void*>(items_ + i), items_ + i + 1, sizeof(T) * (count_ - i - 1));
    --count_;
    if (shrink) Shrink();
  }
  void Clear() {
    count_ = 0;
    Free();
  }
  void Free() {
    if (capacity_ > N) std::free(items_);
    items_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }

 private:
  void Shrink() {
    int32_t t = count_;
    if (t > N) {
      t = 1;
      while (t < count_) t <<= 1;
    }
    if (t < capacity_ && count_ <= capacity_ / 4) SetCapacity(t);
  }
  void SetCapacity(int32_t n) {
    if (n == 0) {
      Free();
      return;
    }
    T* target = n <= N ? inline_ : static_cast<T*>(std::malloc(sizeof(T) * n));
    if (!target) throw std::bad_alloc();
    if (target != items_) {
      if (count_ > 0) std::memcpy(static_cast<void*>(target), items_, sizeof(T) * count_);
      if (capacity_ > N) std::free(items_);
    }
    items_ = target;
    capacity_ = n;
  }

  T* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  T inline_[N];
};

// One delivery of an event in progress, on the stack of the delivering thread. An
// event destroyed by its own delivering thread marks the frame, so the delivery
// stops touching it; other threads wait for the frame to go.
struct DeliveryFrame {
  uint64_t thread = 0;
  bool destroyed = false;
  DeliveryFrame* outer = nullptr;
};

// A member-function pointer kept as its bytes, and the function that calls it.
struct Connection {
  using Invoker = void (*)(void* object, const void* code, void* arg);
  ZEventReceiver* receiver;
  void* object;
  alignas(8) unsigned char code[16];
  bool hasCode;
  Invoker invoke;
};

}  // namespace kv::core_internal

class ZEventReceiver {
 public:
  ZEventReceiver() = default;
  ZEventReceiver(const ZEventReceiver&) = delete;
  ZEventReceiver& operator=(const ZEventReceiver&) = delete;
  virtual ~ZEventReceiver();

  void AddEvent(ZEventBase* event);
  void RemoveEvent(ZEventBase* event);
  void DisconnectAll();
  int32_t ConnectedEventCount() const { return events_.Count(); }

 private:
  kv::core_internal::SmallArray<ZEventBase*, 5> events_;
};

// The part of every event that does not depend on its argument type.
class ZEventBase : public ZEventReceiver {
 public:
  ~ZEventBase() override;

  virtual void ExecutePendingEvent() = 0;
  virtual void CancelPending() = 0;
  virtual void RemoveReceiver(ZEventReceiver* receiver);

  int32_t ConnectionCount() const { return connections_.Count(); }
  ZEventQueue* Queue() const { return queue_; }

 protected:
  ZEventBase() = default;
  void AddConnection(const kv::core_internal::Connection& c, bool once);
  // The delivery walk: handlers in connection order; true when one returned normally.
  bool Deliver(void* arg, const char* qualifiedName);
  // Takes the event off its queue; called with the global lock held.
  void LeaveQueue();
  // The first step of destruction: cancels what is pending and waits until no
  // other thread delivers this event.
  void WaitUntilUndelivered();
  // With the global lock held.
  void PushFrame(kv::core_internal::DeliveryFrame* frame);
  void PopFrame(kv::core_internal::DeliveryFrame* frame);

  friend class ZEventQueue;

  ZEventQueue* queue_ = nullptr;
  kv::core_internal::DeliveryFrame* frames_ = nullptr;
  kv::core_internal::SmallArray<kv::core_internal::Connection, 2> connections_;
};

class ZEventQueue {
 public:
  constexpr ZEventQueue() {}
  ZEventQueue(const ZEventQueue&) = delete;
  ZEventQueue& operator=(const ZEventQueue&) = delete;
  // Events still pending here drop their arguments, so none keeps pointing at a
  // queue that is gone.
  virtual ~ZEventQueue();

  void Append(ZEventBase* event);
  // Every occurrence; the storage is not shrunk.
  void Remove(ZEventBase* event);
  // Delivers as many pending events as were queued when it started, oldest first.
  void ExecuteAll();
  int32_t Count();

 private:
  kv::core_internal::SmallArray<ZEventBase*, 32> events_;
};

// All posts go here; the thread that runs the GUI loop drains it.
extern ZEventQueue g_mainEventQueue;

struct ZEventArgs16 {
  ZEventQueue* queue;
  void* sender;
};
struct ZEventArgs24 {
  ZEventQueue* queue;
  void* sender;
  int64_t value;
};
struct ZEventArgs32 {
  ZEventQueue* queue;
  void* sender;
  int64_t value;
  int64_t value2;
};
struct ZEventArgs32B {
  ZEventQueue* queue;
  void* sender;
  int64_t value;
  int64_t value2;
};
struct ZEventArgs40 {
  ZEventQueue* queue;
  void* sender;
  int64_t value;
  int64_t value2;
  int64_t value3;
};

template <typename Arg>
void* GetEventSender(const Arg& record) {
  return record.sender;
}

template <typename Arg>
class ZEvent : public ZEventBase {
  static_assert(std::is_trivially_copyable_v<Arg>);

 public:
  template <typename R>
  using Handler = void (R::*)(Arg*);

  ZEvent() = default;
  ~ZEvent() override {
    WaitUntilUndelivered();
    ZGlobalLockScope scope;
    // Only a pending event is in a queue; the queue it was posted to long ago may be gone.
    if (pending_.Count() > 0) LeaveQueue();
    pending_.Free();
  }

  // Appends a connection; connecting twice delivers twice.
  template <typename R>
  void Connect(R* receiver, Handler<R> handler) {
    AddConnection(Make(receiver, handler), false);
  }
  // As Connect, unless this receiver is already connected with this handler.
  template <typename R>
  void ConnectOnce(R* receiver, Handler<R> handler) {
    AddConnection(Make(receiver, handler), true);
  }

  bool ExecuteImmediately(Arg* arg) { return Deliver(arg, "ZEvent::ExecuteImmediately"); }

  // A handler that raises this event again with the argument of the one that fired:
  // posted on the queue the argument names, else delivered at once with a copy.
  //   tabs->changeEvent.Connect(&panel->changeEvent, &ZEvent<ZEventArgs24>::Forward);
  void Forward(Arg* arg) {
    Arg copy = *arg;
    if (copy.queue != nullptr)
      Post(copy.queue, copy);
    else
      ExecuteImmediately(&copy);
  }

  // False, and nothing stored, when the event has no connection.
  bool Post(ZEventQueue* queue, Arg& record) {
    if (!queue) return false;
    {
      ZGlobalLockScope scope;
      if (connections_.Count() == 0) return false;
      // The event leaves only the queue it names; entries left in another would
      // outlive it. Earlier arguments move along to the new queue.
      if (pending_.Count() > 0 && queue_ && queue_ != queue) {
        queue_->Remove(this);
        for (int32_t i = 0; i < pending_.Count(); ++i) queue->Append(this);
      }
      queue_ = queue;
      record.queue = queue;
      pending_.Append(record);
      queue->Append(this);
    }
    return true;
  }

  void ExecutePendingEvent() override {
    Arg copy;
    {
      ZGlobalLockScope scope;
      if (pending_.Count() == 0) return;
      copy = pending_[0];
      pending_.RemoveAt(0, false);
    }
    Deliver(&copy, "ZEvent::ExecutePendingEvent");
  }

  void CancelPending() override {
    ZGlobalLockScope scope;
    if (pending_.Count() == 0) return;
    LeaveQueue();
    pending_.Clear();
  }

  int32_t PendingCount() {
    ZGlobalLockScope scope;
    return pending_.Count();
  }

 private:
  template <typename R>
  static kv::core_internal::Connection Make(R* receiver, Handler<R> handler) {
    static_assert(std::is_base_of_v<ZEventReceiver, R>);
    static_assert(sizeof(Handler<R>) <= sizeof(kv::core_internal::Connection::code));
    kv::core_internal::Connection c{};
    c.receiver = receiver;
    c.object = receiver;
    c.hasCode = handler != nullptr;
    if (c.hasCode) std::memcpy(c.code, &handler, sizeof handler);
    c.invoke = [](void* object, const void* code, void* arg) {
      Handler<R> h;
      std::memcpy(&h, code, sizeof h);
      (static_cast<R*>(object)->*h)(static_cast<Arg*>(arg));
    };
    return c;
  }

  kv::core_internal::SmallArray<Arg, 1> pending_;
};

using ZEvent16 = ZEvent<ZEventArgs16>;
using ZEvent24 = ZEvent<ZEventArgs24>;
using ZEvent32 = ZEvent<ZEventArgs32>;
using ZEvent32B = ZEvent<ZEventArgs32B>;
using ZEvent40 = ZEvent<ZEventArgs40>;
