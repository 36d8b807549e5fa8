// Pools for the data tree's items and attribute nodes: 1 MiB blocks carved into
// objects, a free list, one lock per pool and a small cache of slots per thread.
// Memory never goes back to the system, so building and dropping large trees costs
// no heap work per object.
//
// Under AddressSanitizer the pool hands out plain heap objects instead, so that a
// use after free inside a tree is reported rather than hidden by the free list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "core/free_chains.h"

namespace kv::data_internal {

// kHotSize: the leading bytes of an object that making and destroying one touch,
// the lines the pool asks for ahead.
template <size_t kObjectSize, size_t kAlign, size_t kHotSize = kObjectSize>
class BlockPool {
 public:
  static constexpr size_t kBlockSize = 1u << 20;

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Raw storage for one object; the caller constructs it in place. Each thread
  // keeps slots of its own, fetched and handed back as whole chains, so a tree of
  // many nodes costs one lock per chain rather than one per node.
  void* Take() {
#ifdef KV_FREE_LISTS_USE_HEAP
    return ::operator new(kObjectSize, std::align_val_t(kAlign));
#else
    Cache& cache = LocalCache();
    if (cache.head == nullptr) Fill(cache);
    FreeSlot* slot = cache.head;
    cache.head = slot->next;
    --cache.count;
    // Freed slots lie scattered and a tree's objects span several lines, all of
    // which the caller writes: fetching every line of the next slot now hides the
    // misses that the following Take's caller would otherwise wait for in turn.
    if (cache.head != nullptr) {
      PrefetchSlot(cache.head);
      // Runs of slots lie one slot apart, in either direction: the one after the
      // next is most likely a step further on.
      // (Addresses as numbers: the guess may lie outside any block.)
      const uintptr_t next = reinterpret_cast<uintptr_t>(cache.head);
      const uintptr_t step = next - reinterpret_cast<uintptr_t>(slot);
      if (step == kSlot || step == 0 - uintptr_t{kSlot})
        PrefetchSlot(reinterpret_cast<const void*>(next + step));
    }
    return slot;
#endif
  }

  // Asks for every line of an object's hot storage, for writing.
  // Any address will do: a prefetch never faults.
  static void PrefetchSlot(const void* p) {
    const auto c = reinterpret_cast<uintptr_t>(p);
    for (size_t at = 0; at < kHotSize; at += 64) __builtin_prefetch(reinterpret_cast<const void*>(c + at), 1);
    // An object that does not start on a line ends on one more.
    __builtin_prefetch(reinterpret_cast<const void*>(c + kHotSize - 1), 1);
  }

  // Storage of destroyed objects, linked through their first word by Chain: one
  // lock for the whole chain.
  static void Chain(void*& head, void* p) {
    *static_cast<void**>(p) = head;
    head = p;
  }
  // The same with the chain's length known to the caller, so it is not walked again.
  void GiveChain(void* head, int32_t n) {
    if (head == nullptr) return;
#ifdef KV_FREE_LISTS_USE_HEAP
    (void)n;
    GiveChain(head);
#else
    PushChain(static_cast<FreeSlot*>(head), n);
#endif
  }
  void GiveChain(void* head) {
    if (head == nullptr) return;
#ifdef KV_FREE_LISTS_USE_HEAP
    while (head != nullptr) {
      void* next = *static_cast<void**>(head);
      ::operator delete(head, std::align_val_t(kAlign));
      head = next;
    }
#else
    // The slots were just written by the caller, so counting them is cheap.
    int32_t n = 1;
    for (FreeSlot* s = static_cast<FreeSlot*>(head)->next; s != nullptr; s = s->next) ++n;
    PushChain(static_cast<FreeSlot*>(head), n);
#endif
  }

  // Storage of an object that was already destroyed.
  void Give(void* p) {
    if (p == nullptr) return;
#ifdef KV_FREE_LISTS_USE_HEAP
    ::operator delete(p, std::align_val_t(kAlign));
#else
    Cache& cache = LocalCache();
    FreeSlot* slot = static_cast<FreeSlot*>(p);
    slot->next = cache.head;
    cache.head = slot;
    if (++cache.count >= 2 * kSpill) Spill(cache, kSpill);
#endif
  }

 private:
  using FreeSlot = kv::core_internal::FreeSlot;
  static constexpr size_t Round(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
  }
  static constexpr size_t kSlot = Round(kObjectSize < sizeof(FreeSlot) ? sizeof(FreeSlot) : kObjectSize);
  static constexpr size_t kHeader = Round(sizeof(char*));
  // Slots carved at a time, and how many a thread's cache hands back at once.
  static constexpr int32_t kCarve = 64;
  static constexpr int32_t kSpill = 256;

#ifndef KV_FREE_LISTS_USE_HEAP
  // A thread's own slots of this pool; handed back when the thread ends.
  struct Cache {
    BlockPool* owner = nullptr;
    FreeSlot* head = nullptr;
    int32_t count = 0;
    ~Cache() {
      if (owner != nullptr && count > 0) owner->Spill(*this, count);
    }
  };
  Cache& LocalCache() {
    // One cache per pool object: pools of one type are told apart by owner.
    thread_local Cache cache;
    if (cache.owner != this) [[unlikely]] {
      if (cache.owner != nullptr && cache.count > 0) cache.owner->Spill(cache, cache.count);
      cache.owner = this;
    }
    return cache;
  }
  void PushChain(FreeSlot* head, int32_t n) { chains_.Push(head, n); }
  // The empty cache gets the last chain handed back, else newly carved slots.
  void Fill(Cache& cache) {
    if ((cache.head = chains_.Pop(cache.count)) != nullptr) return;
    std::lock_guard<std::mutex> guard(carveLock_);
    if (block_ == nullptr || carve_ + kSlot > kBlockSize) {
      char* block = static_cast<char*>(::operator new(kBlockSize, std::align_val_t(kAlign)));
      // The block starts with the link to the previous block.
      *reinterpret_cast<char**>(block) = block_;
      block_ = block;
      carve_ = kHeader;
    }
    // Linked from the end, so that the slots are taken in address order.
    const size_t room = (kBlockSize - carve_) / kSlot;
    const int32_t n = static_cast<int32_t>(room < size_t{kCarve} ? room : size_t{kCarve});
    FreeSlot* head = nullptr;
    for (int32_t i = n - 1; i >= 0; --i) {
      auto* slot = reinterpret_cast<FreeSlot*>(block_ + carve_ + static_cast<size_t>(i) * kSlot);
      slot->next = head;
      head = slot;
    }
    carve_ += static_cast<size_t>(n) * kSlot;
    cache.head = head;
    cache.count = n;
  }
  // The first n slots of the cache back to the pool as one chain.
  void Spill(Cache& cache, int32_t n) {
    cache.count -= n;
    PushChain(kv::core_internal::CutChain(cache.head, n), n);
  }
#endif

  kv::core_internal::ChainStack chains_;
  // Guards the carving; never taken recursively, so a plain mutex does.
  std::mutex carveLock_;
  char* block_ = nullptr;
  size_t carve_ = 0;
};

}  // namespace kv::data_internal
