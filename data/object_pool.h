// Pools for the data tree's items and attribute nodes: 1 MiB blocks carved into
// objects, a free list, one lock per pool. Memory never goes back to the system,
// so building and dropping large trees costs no heap work per object.
//
// Under AddressSanitizer the pool hands out plain heap objects instead, so that a
// use after free inside a tree is reported rather than hidden by the free list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KV_DATA_POOL_USES_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_DATA_POOL_USES_HEAP 1
#endif
#endif

namespace kv::data_internal {

template <size_t kObjectSize, size_t kAlign>
class BlockPool {
 public:
  static constexpr size_t kBlockSize = 1u << 20;

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Raw storage for one object; the caller constructs it in place.
  void* Take() {
#ifdef KV_DATA_POOL_USES_HEAP
    return ::operator new(kObjectSize, std::align_val_t(kAlign));
#else
    std::lock_guard<std::mutex> guard(lock_);
    if (free_ != nullptr) {
      FreeSlot* slot = free_;
      free_ = slot->next;
      // Freed slots lie scattered; fetching the next one now hides the miss that
      // the following Take would otherwise wait for.
      if (free_ != nullptr) __builtin_prefetch(free_, 1);
      return slot;
    }
    if (block_ == nullptr || carve_ + kSlot > kBlockSize) {
      char* block = static_cast<char*>(::operator new(kBlockSize, std::align_val_t(kAlign)));
      // The block starts with the link to the previous block.
      *reinterpret_cast<char**>(block) = block_;
      block_ = block;
      carve_ = kHeader;
    }
    void* p = block_ + carve_;
    carve_ += kSlot;
    return p;
#endif
  }

  // Storage of destroyed objects, linked through their first word by Chain: one
  // lock for the whole chain.
  static void Chain(void*& head, void* p) {
    *static_cast<void**>(p) = head;
    head = p;
  }
  void GiveChain(void* head) {
    if (head == nullptr) return;
#ifdef KV_DATA_POOL_USES_HEAP
    while (head != nullptr) {
      void* next = *static_cast<void**>(head);
      ::operator delete(head, std::align_val_t(kAlign));
      head = next;
    }
#else
    FreeSlot* last = static_cast<FreeSlot*>(head);
    while (last->next != nullptr) last = last->next;
    std::lock_guard<std::mutex> guard(lock_);
    last->next = free_;
    free_ = static_cast<FreeSlot*>(head);
#endif
  }

  // Storage of an object that was already destroyed.
  void Give(void* p) {
    if (p == nullptr) return;
#ifdef KV_DATA_POOL_USES_HEAP
    ::operator delete(p, std::align_val_t(kAlign));
#else
    std::lock_guard<std::mutex> guard(lock_);
    FreeSlot* slot = static_cast<FreeSlot*>(p);
    slot->next = free_;
    free_ = slot;
#endif
  }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  static constexpr size_t Round(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
  }
  static constexpr size_t kSlot = Round(kObjectSize < sizeof(FreeSlot) ? sizeof(FreeSlot) : kObjectSize);
  static constexpr size_t kHeader = Round(sizeof(char*));

  // Never taken recursively, so a plain mutex does.
  std::mutex lock_;
  FreeSlot* free_ = nullptr;
  char* block_ = nullptr;
  size_t carve_ = 0;
};

}  // namespace kv::data_internal
