// Free lists that threads keep of their own and trade as whole chains through a
// shared stack under one lock: the data tree's pools and the strings' reused
// buffers both make and drop objects by the hundred thousand.
#pragma once

#include <cstdint>
#include <mutex>

// Under AddressSanitizer the users hand out plain heap memory instead, so that a
// use after free is reported rather than hidden by a free list.
#if defined(__SANITIZE_ADDRESS__)
#define KV_FREE_LISTS_USE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_FREE_LISTS_USE_HEAP 1
#endif
#endif

namespace kv::core_internal {

// A free slot; the first of a chain on the shared stack also holds the next chain
// and its own length.
struct FreeSlot {
  FreeSlot* next;
  FreeSlot* nextChain;
  int32_t count;
};

// Cuts the first n slots (at least one, at most the list's length) off the list
// and returns them as one chain.
inline FreeSlot* CutChain(FreeSlot*& head, int32_t n) {
  FreeSlot* first = head;
  FreeSlot* last = first;
  for (int32_t i = 1; i < n; ++i) last = last->next;
  head = last->next;
  last->next = nullptr;
  return first;
}

// Chains of free slots, each headed by its length, shared under one lock.
class ChainStack {
 public:
  // False (and nothing kept) when the chain would take the stack past `limit` slots.
  bool Push(FreeSlot* head, int32_t n, int64_t limit = INT64_MAX) {
    std::lock_guard<std::mutex> guard(lock_);
    if (slots_ + n > limit) return false;
    slots_ += n;
    head->nextChain = top_;
    head->count = n;
    top_ = head;
    return true;
  }
  // The last chain pushed, with its length in n; null when there is none.
  FreeSlot* Pop(int32_t& n) {
    std::lock_guard<std::mutex> guard(lock_);
    FreeSlot* chain = top_;
    if (chain == nullptr) return nullptr;
    top_ = chain->nextChain;
    n = chain->count;
    slots_ -= n;
    return chain;
  }

 private:
  // Never taken recursively, so a plain mutex does.
  std::mutex lock_;
  FreeSlot* top_ = nullptr;
  int64_t slots_ = 0;
};

}  // namespace kv::core_internal
